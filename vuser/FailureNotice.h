// The host's first word of a failing run: the first failed page of each
// error class in a run is named to the host as it happens, with the reason,
// through the message channel; later failures of that class are not, so a
// run of many failing requests sends at most four messages. Failed images
// are named the same way, once per class of their own: an image never
// changes its page's result, and this is where its failure shows.
//
// A content check or an extraction whose match gave up is named the same
// way, once per pattern in a run.
//
// Called on virtual-user threads; the once-per-class flags of the test set
// are taken with an interlocked exchange.
#ifndef DULP_VUSER_FAILURENOTICE_H
#define DULP_VUSER_FAILURENOTICE_H

#include <cstdint>
#include <string>

class CRegex;
class CSession;
class CTestSet;

// result is the page's PageResult; a result of 0 or more, or one outside
// the four error classes, sends nothing. reason may be empty: the status
// (for an HTTP error) or the class then stands in for it.
void NoticeFirstFailure(CTestSet& set, const char* pageName, int32_t result, int32_t status,
                        const std::string& reason);
// The same for an image (its URL as the test gives it) of a page.
void NoticeFirstImageFailure(CTestSet& set, const char* url, const char* pageName,
                             int32_t result, int32_t status, const std::string& reason);

// Names an extraction that found nothing in the last page: "the extraction
// of 'NAME' by HOW found nothing; LEFT", where LEFT says what the variable or
// value is left as. The host hears it once per text in a run, the user's
// log each time. Without memory for it the notice is dropped.
void NoticeFoundNothing(CSession& user, const std::string& name, const std::string& how,
                        const char* left);

// Names a match of `regex` that gave up after `steps` steps, neither a match
// nor a miss: "ROLE /PATTERN/ gave up after N steps" and `tail`, the
// pattern escaped as every quoted input is (foundation/PrintableText.h).
// The host hears it once per role and
// pattern in a run, the user's log each time. Returns the text. Throws
// std::bad_alloc.
std::string NoticeGaveUpMatch(CSession& user, const std::string& role, const CRegex& regex,
                              int64_t steps, const char* tail = "");

#endif  // DULP_VUSER_FAILURENOTICE_H
