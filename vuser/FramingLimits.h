// The limits on what a server sends to a virtual user, in one table. What a
// server sends is bounded: each limit holds one part of the responses of a
// page request, whatever the time-out. The texts that name a limit are
// built from its constant here, so a message cannot name another number.
//
//   limit             constant               value   past it
//   header block      kHeaderBlockMax        1 MiB   the page fails (Net): "header block exceeds
//                                                    1048576 bytes"; interim blocks count in it
//   chunk line        kChunkLineMax          1 MiB   the page fails (Net): "chunk line exceeds
//                                                    1048576 bytes"; each chunk-size line alone
//   interim answers   kInterimMax            16      the page fails (Net): "more than 16 interim
//                                                    responses"
//   trailer block     kTrailerBlockMax       1 MiB   the page fails (Net): "trailer block exceeds
//                                                    1048576 bytes"
//   stored body       kStoredBodyMax         16 MiB  the rest is received, timed and counted,
//                                                    not kept
//   redirects         kMaxRedirectFollowUps  11      the page fails (HTTP): "more than 11
//                                                    redirects"
//   cookies           kMaxCookies            3000    a new cookie drops the oldest
//
// A header line has no limit of its own: it is part of its block, and one
// line may take the whole block.
#ifndef DULP_VUSER_FRAMINGLIMITS_H
#define DULP_VUSER_FRAMINGLIMITS_H

#include <cstdint>
#include <string>

// Bytes of a response before its body: status and header lines, with the
// interim blocks before them.
constexpr int64_t kHeaderBlockMax = 1048576;
// Bytes of one chunk-size line, its extension included.
constexpr int64_t kChunkLineMax = 1048576;
// Interim (1xx but 101) responses taken before the final one.
constexpr int32_t kInterimMax = 16;
// Bytes of the trailer lines after the last chunk, their empty line included.
constexpr int64_t kTrailerBlockMax = 1048576;
// Body bytes kept in `response`: what extraction and the content check see.
constexpr int64_t kStoredBodyMax = 16 * 1048576;
// Redirect follow-ups of one page request.
constexpr int32_t kMaxRedirectFollowUps = 11;
// Cookies a virtual user keeps.
constexpr int32_t kMaxCookies = 3000;

// "header block exceeds 1048576 bytes"
std::string HeaderBlockLimitText();
// "chunk line exceeds 1048576 bytes"
std::string ChunkLineLimitText();
// "more than 16 interim responses"
std::string InterimLimitText();
// "trailer block exceeds 1048576 bytes"
std::string TrailerBlockLimitText();
// "more than 11 redirects"
std::string RedirectLimitText();

#endif  // DULP_VUSER_FRAMINGLIMITS_H
