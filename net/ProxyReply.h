// Reading a proxy's reply to CONNECT: the header block and its status line.
#ifndef DULP_NET_PROXYREPLY_H
#define DULP_NET_PROXYREPLY_H

class CByteBuffer;

// Moves a complete header block (through its empty line, plus a NUL that
// header's length counts) from the front of received to header. 1 when it
// did, 0 while received holds no complete block yet. An empty line followed
// at once by "Content-Range:" (any case) does not end the block.
// A call that returns 0 leaves received->cursor where the next call resumes
// its search, so that a reply read piece by piece is searched once: between
// calls the caller only appends to received (emptying it resets the cursor).
// A call that returns 1 leaves the cursor at 0.
int ReadProxyReplyHeader(CByteBuffer *received, CByteBuffer *header);

// Splits the status line of a header block: version gets the text between
// "HTTP/" and the first blank, status the code and reason phrase up to the
// first CR LF. 1 on success, 0 when the line is malformed.
int ParseStatusLine(CByteBuffer *header, CByteBuffer *version, CByteBuffer *status);

#endif  // DULP_NET_PROXYREPLY_H
