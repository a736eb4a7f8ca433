// Release helper for C-library strings held by the request-parameter chains.
#ifndef DULP_FOUNDATION_MEMORY_H
#define DULP_FOUNDATION_MEMORY_H

// Releases p with the C library's free when p is not NULL.
void FreeIfNotNull(void* p);

#endif  // DULP_FOUNDATION_MEMORY_H
