// The host's first word of a failing run: the first failed page of each
// error class in a run is named to the host as it happens, with the reason,
// through the message channel; later failures of that class are not, so a
// run of many failing requests sends at most four messages. Failed images
// are named the same way, once per class of their own: an image never
// changes its page's result, and this is where its failure shows.
//
// Called on virtual-user threads; the once-per-class flags of the test set
// are taken with an interlocked exchange.
#ifndef DULP_VUSER_FAILURENOTICE_H
#define DULP_VUSER_FAILURENOTICE_H

#include <cstdint>
#include <string>

class CTestSet;

// result is the page's PageResult; a result of 0 or more, or one outside
// the four error classes, sends nothing. reason may be empty: the status
// (for an HTTP error) or the class then stands in for it.
void NoticeFirstFailure(CTestSet& set, const char* pageName, int32_t result, int32_t status,
                        const std::string& reason);
// The same for an image (its URL as the test gives it) of a page.
void NoticeFirstImageFailure(CTestSet& set, const char* url, const char* pageName,
                             int32_t result, int32_t status, const std::string& reason);

#endif  // DULP_VUSER_FAILURENOTICE_H
