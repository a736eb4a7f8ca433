// The warnings of a parse: slips that the test language accepts but that
// most likely make the test do something else than its writer meant. Each
// is sent once, when the line is read, through the message channel, so the
// parse's origin puts the file and line in front, and they come in the
// order of the lines; none fails the parse. Beside them, the ports that a
// page setting names, which are refused.
#ifndef DULP_TESTLANG_PARSEWARNINGS_H
#define DULP_TESTLANG_PARSEWARNINGS_H

// A page line whose key begins with one "$" but is no page setting or
// keyword: written is the key as the line has it (a blank before "=" kept),
// paramName the name of the request parameter it becomes.
void WarnNoPageKey(const char* written, const char* paramName);

// An item "key=value" of a page line or of a sequence line's arguments:
// when the key is "$delay" (any case) and the value is neither a number nor
// a range of two numbers such as 500-1500 (blanks around them allowed),
// warns with the think time the setting makes of it.
void CheckDelaySetting(const char* item);

// The value of the [general] option "delay", which takes its leading digits
// and no range: warns, with the think time it makes, when anything but
// blanks follows them (1s is 1 ms, 500-1500 is 500 ms).
void CheckGeneralDelay(const char* value);

// An item "key=value" of a page line or of a sequence line's arguments:
// refuses a "$port" value outside 1 to 65535 (read as the page reads it),
// and a "$images" URL whose port is (a port wraps, or reaches no server),
// with a message naming the value; returns 0 then, else 1.
int CheckSettingPorts(const char* item);

// The arguments of a sequence line that names pageName, read item by item
// as the request reads them: warns about a "$delay" value as
// CheckDelaySetting does, about a key that begins with a blank (the blank
// stays in the name, so " $delay" is a request parameter and no setting),
// and about a "$" key that is no page setting, at which the page stops
// reading the arguments; the items after it are not looked at. A port that
// CheckSettingPorts refuses returns 0 (the parse fails); else 1.
int CheckSequenceArguments(const char* pageName, const char* args);

// Warns when the file of a $File parameter cannot be opened now: at request
// time its part would go out empty.
void WarnIfUnreadableUpload(const char* path);

// The names of the sections of a test text, as a section line names them
// (in any case); every other name begins a page.
constexpr int kSectionNameCount = 7;
extern const char* const kSectionNames[kSectionNameCount];

// The section whose name pageName most likely misspells, or NULL. Letter
// case aside, a name of five letters or more one edit away from a section's
// name (a letter added, left out or changed, or two neighbours swapped:
// initsq, scirpt), or a longer name that begins or ends with it
// (testsequence); the first section in kSectionNames that fits.
const char* NearSectionName(const char* pageName);

// A page definition: warns when its name is near a section's name (its
// lines are then that page's settings and parameters, not the section's),
// and, with unnamed, that no sequence names it, so it is never requested.
void WarnPageSlip(const char* pageName, bool unnamed);

// A [testseq] section without lines: the test sequence is the implicit one
// of every page in definition order when there are pages, else empty.
void WarnEmptyTestSequence(bool hasPages);

#endif  // DULP_TESTLANG_PARSEWARNINGS_H
