#include "testlang/CTestParser.h"

#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/CTestSet.h"
#include "engine/MessageOrigin.h"
#include "engine/Messages.h"
#include "foundation/DynBuf.h"
#include "foundation/PrintableText.h"
#include "foundation/TextReaders.h"
#include "testlang/ParseHelpers.h"
#include "testlang/ParseWarnings.h"

namespace {

// Lines are cut at these bytes; a NUL ends the text.
int EndsLine(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The UTF-8 byte order mark that editors such as Notepad put in front of a
// text: no part of the first line.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The position of the next "$gvar(" at or after from, compared without
// regard to case, or npos. Each position costs the call's length, never the
// rest of the line's.
size_t FindGvarCall(const std::string& line, size_t from) {
  static constexpr std::string_view kCall = "$gvar(";
  const std::string_view text(line);
  for (size_t i = from; i + kCall.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i, kCall.size()), kCall)) return i;
  }
  return std::string::npos;
}

// A piece of the text as a message quotes it: escaped and bounded.
std::string Quoted(std::string_view text) { return PrintableText(text, kQuotedInputBytes); }

void LowerCase(char* p) {
  for (; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

}  // namespace

CTestParser::CTestParser(CTestSet* set, const char* fileName, const IncludeFrame* chain,
                         ParseNotes* notes)
    : set_(set),
      fileName_(fileName != nullptr ? fileName : ""),
      chain_(chain),
      headerTail_(LastSequenceItem(set->headerLines)),
      notes_(notes != nullptr ? notes : &ownNotes_) {}

int CTestParser::Parse(const char* text) {
  // Numbers are read in the user's regional format; set at every parse, never
  // restored.
  std::setlocale(LC_NUMERIC, "");
  MessageOrigin origin(fileName_.c_str());
  std::string line;
  const char* p = text;
  if (std::strncmp(p, kUtf8Bom, sizeof kUtf8Bom - 1) == 0) p += sizeof kUtf8Bom - 1;
  while (*p != '\0') {
    const char* start = p;
    while (!EndsLine(*p)) ++p;
    line.assign(start, p);
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    ++lineNumber_;
    origin.SetLine(lineNumber_);
    const int32_t sentBefore = origin.Sent();
    if (!Line(line)) {
      if (origin.Sent() == sentBefore) {
        PrintMessage("this line cannot be read: %s\n", Quoted(line).c_str());
      }
      return 0;
    }
  }
  if (state_ == kHereDocument) {
    origin.SetLine(hereDocumentLine_);
    return RefuseOpenHereDocument();
  }
  EndSection();
  if (notes_ != &ownNotes_) return 1;
  if (!CheckSequences()) return 0;
  WarnSlips();
  return 1;
}

int CTestParser::CheckSequences() const {
  // An address freed and reused by a later line holds that line's place.
  std::unordered_map<const SequenceItem*, const SequenceSource*> places;
  for (const SequenceSource& source : notes_->sequences) places[source.item] = &source;
  const struct {
    const SequenceItem* head;
    const char* section;
  } kLists[] = {{set_->initSeq, "initseq"},
                {set_->scriptfile[0] == '\0' ? set_->testSeq : nullptr, "testseq"},
                {set_->finalSeq, "finalseq"}};
  for (const auto& list : kLists) {
    for (const SequenceItem* item = list.head; item != nullptr; item = item->next) {
      auto place = places.find(item);
      if (place == places.end()) continue;  // a line of an earlier text
      const char* pageName = item->text != nullptr ? item->text : "";
      if (set_->pages.Find(pageName) == nullptr) {
        MessageOrigin origin(place->second->file.c_str());
        origin.SetLine(place->second->line);
        PrintMessage("page '%s' in [%s] is not defined\n", Quoted(pageName).c_str(), list.section);
        return 0;
      }
    }
  }
  return 1;
}

// A body whose end line never came would go out empty: refused instead.
int CTestParser::RefuseOpenHereDocument() {
  PrintMessage("here-document of page '%s' is not closed by a line '%s'\n",
               page_ != nullptr && page_->name != nullptr ? page_->name : "",
               terminator_.c_str());
  return 0;
}

int CTestParser::Line(std::string& line) {
  // Control bytes at the end go, blanks there stay; blanks and tabs in front go.
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
  size_t lead = line.find_first_not_of(" \t");
  if (lead == std::string::npos || line[lead] == ';') return 1;
  line.erase(0, lead);
  if (!SubstituteGlobals(line)) return 0;
  if (state_ == kHereDocument && line == terminator_) {
    state_ = kPage;
    return page_->SplitContent(&paramTail_, &set_->seqCounterCount);
  }
  if (state_ != kScript && !line.empty() && line[0] == '[') {
    if (state_ == kHereDocument) {
      if (MessageOrigin* origin = MessageOrigin::Current()) origin->SetLine(hereDocumentLine_);
      return RefuseOpenHereDocument();
    }
    return SectionLine(line);
  }
  switch (state_) {
    case kGeneral:
      return GeneralLine(line);
    case kInitSeq:
      return AppendSequenceLine(kInitList, line.c_str());
    case kTestSeq:
      if (!explicitTestSeq_) {
        // The first [testseq] line drops the implicit list of pages so far.
        explicitTestSeq_ = 1;
        testTail_ = nullptr;
      }
      return AppendSequenceLine(kTestList, line.c_str());
    case kFinalSeq:
      return AppendSequenceLine(kFinalList, line.c_str());
    case kIncludes:
      return IncludeLine(line);
    case kHeader:
      switch (CheckHeaderLine(line.c_str())) {
        case HeaderLineCheck::kBlank:
          return 1;
        case HeaderLineCheck::kLineEnd:
          return 0;
        case HeaderLineCheck::kLine:
          break;
      }
      AppendSequenceItem(set_->headerLines, headerTail_, line.c_str(), 0);
      return 1;
    case kScript:
      ScriptLine(line);
      return 1;
    case kPage:
      return PageLine(line);
    case kHereDocument:
      HereDocumentLine(line);
      return 1;
  }
  return 1;
}

int CTestParser::SubstituteGlobals(std::string& line) {
  size_t call = FindGvarCall(line, 0);
  if (call == std::string::npos) return 1;
  // The result is built afresh, so that a line of many calls costs its length
  // and not its length times the number of calls.
  std::string out;
  size_t done = 0;  // the part of line already in out
  for (; call != std::string::npos; call = FindGvarCall(line, done)) {
    out.append(line, done, call - done);
    size_t nameStart = call + 6;
    size_t nameEnd = line.find_first_of(",)", nameStart);
    if (nameEnd == std::string::npos) {
      out.append(line, call, std::string::npos);  // the line as it stands
      PrintMessage("Syntax error in this line: %s\n", Quoted(out).c_str());
      return 0;
    }
    size_t callEnd = nameEnd + 1;
    size_t defaultStart = std::string::npos;
    size_t defaultEnd = std::string::npos;
    if (line[nameEnd] == ',') {
      size_t close = line.find(')', nameEnd + 1);
      defaultStart = nameEnd + 1;
      defaultEnd = close != std::string::npos ? close : line.size();
      callEnd = close != std::string::npos ? close + 1 : line.size();
    }
    std::string gvarName = line.substr(nameStart, nameEnd - nameStart);
    if (auto* node = set_->gvars.Find(gvarName.c_str())) {
      if (node->value != nullptr) out.append(node->value);
    } else if (defaultStart != std::string::npos) {
      out.append(line, defaultStart, defaultEnd - defaultStart);
    }
    done = callEnd;  // inserted text is never searched again
  }
  out.append(line, done, std::string::npos);
  line.swap(out);
  return 1;
}

int CTestParser::SectionLine(const std::string& line) {
  EndSection();
  std::string sectionName =
      line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : line;
  // The state of each section, in the order of kSectionNames.
  static const State kSectionStates[kSectionNameCount] = {
      kGeneral, kInitSeq, kTestSeq, kFinalSeq, kIncludes, kHeader, kScript};
  for (int i = 0; i < kSectionNameCount; ++i) {
    if (EqualsNoCase(sectionName.c_str(), kSectionNames[i])) {
      state_ = kSectionStates[i];
      if (state_ == kTestSeq) {
        testSeqSectionLine_ = lineNumber_;
        testSeqSectionHasLines_ = false;
      }
      return 1;
    }
  }
  notes_->pages.push_back(SectionPlace{sectionName, fileName_, lineNumber_});
  return BeginPage(sectionName);
}

void CTestParser::EndSection() {
  if (state_ == kTestSeq && testSeqSectionLine_ != 0 && !testSeqSectionHasLines_) {
    notes_->emptyTestSeqs.push_back(SectionPlace{"testseq", fileName_, testSeqSectionLine_});
  }
  testSeqSectionLine_ = 0;
}

void CTestParser::WarnSlips() const {
  const bool sequenceMode = set_->scriptfile[0] == '\0';
  // Every page name that a sequence line names, from one walk of each list.
  std::unordered_set<std::string> named;
  for (const SequenceItem* list : {set_->initSeq, set_->testSeq, set_->finalSeq}) {
    for (const SequenceItem* item = list; item != nullptr; item = item->next) {
      if (item->text != nullptr) named.insert(item->text);
    }
  }
  for (const SectionPlace& page : notes_->pages) {
    MessageOrigin origin(page.file.c_str());
    origin.SetLine(page.line);
    WarnPageSlip(page.name.c_str(), sequenceMode && named.count(page.name) == 0);
  }
  // An empty [testseq] beside one with lines leaves those lines in force.
  if (!sequenceMode || notes_->testSeqLines) return;
  for (const SectionPlace& section : notes_->emptyTestSeqs) {
    MessageOrigin origin(section.file.c_str());
    origin.SetLine(section.line);
    WarnEmptyTestSequence(set_->testSeqCount > 0);
  }
}

int CTestParser::BeginPage(const std::string& pageName) {
  set_->pageCount += 1;
  if (set_->pages.Find(pageName.c_str()) != nullptr) {
    PrintMessage("Duplicate page definition: %s\n", Quoted(pageName).c_str());
    return 0;
  }
  // The strings are made before the page is entered, so a failed allocation
  // leaves no half-made definition in the map.
  std::unique_ptr<char, decltype(&std::free)> nameCopy(CopyText(pageName.c_str()), &std::free);
  std::unique_ptr<char, decltype(&std::free)> uriCopy(CopyText(set_->uri), &std::free);
  CPage* page = set_->pages.FindOrAdd(pageName.c_str());
  page->name = nameCopy.release();
  page->uri = uriCopy.release();
  page->method = set_->method;
  page->delay = set_->delay;
  page->keepalive = set_->keepalive;
  page->port = set_->port;
  page_ = page;
  paramTail_ = nullptr;
  if (!explicitTestSeq_) AppendSequence(kTestList, pageName.c_str());
  state_ = kPage;
  return 1;
}

int CTestParser::GeneralLine(std::string& line) {
  char* key = line.data();
  char* value = SplitKeyValue(key);
  LowerCase(key);
  // The setter is silent about a key it does not know; the parse is not.
  if (!EqualsNoCase(key, "rate") && set_->options.Find(key) == nullptr) {
    PrintMessage("unknown option '%s'\n", Quoted(key).c_str());
    return 0;
  }
  if (!set_->SetOption(key, value)) return 0;
  if (std::strcmp(key, "delay") == 0) CheckGeneralDelay(value);
  return 1;
}

void CTestParser::AppendSequence(List list, const char* text) {
  SequenceItem** head = &set_->initSeq;
  SequenceItem** tail = &initTail_;
  int32_t* count = &set_->initSeqCount;
  int* wrote = &writes_.init;
  if (list == kTestList) {
    head = &set_->testSeq;
    tail = &testTail_;
    count = &set_->testSeqCount;
    wrote = &writes_.test;
  } else if (list == kFinalList) {
    head = &set_->finalSeq;
    tail = &finalTail_;
    count = &set_->finalSeqCount;
    wrote = &writes_.final;
  }
  // An empty tail starts the list afresh, and the count with it, so the
  // count always equals the number of lines.
  int fresh = *tail == nullptr;
  AppendSequenceItem(*head, *tail, text, 1);
  *count = fresh ? 1 : *count + 1;
  *wrote = 1;
}

int CTestParser::AppendSequenceLine(List list, const char* text) {
  AppendSequence(list, text);
  const SequenceItem* item = list == kInitList ? initTail_
                             : list == kTestList ? testTail_
                                                 : finalTail_;
  notes_->sequences.push_back(SequenceSource{item, fileName_, lineNumber_});
  if (list == kTestList) {
    testSeqSectionHasLines_ = true;
    notes_->testSeqLines = true;
  }
  // The arguments are looked at as the line is read, so that its warnings
  // come in the order of the lines; a script-mode test does not walk its
  // test sequence.
  if (item->args == nullptr || (list == kTestList && set_->scriptfile[0] != '\0')) return 1;
  return CheckSequenceArguments(item->text, item->args);
}

int CTestParser::IncludeLine(const std::string& path) {
  SequenceWrites included;
  if (!ParseIncludedFile(set_, path.c_str(), chain_, &included, notes_)) return 0;
  // A list the included file wrote starts afresh at this parse's next line
  // for it; a list it left alone goes on from this parse's tail.
  if (included.init) {
    initTail_ = nullptr;
    writes_.init = 1;
  }
  if (included.test) {
    testTail_ = nullptr;
    writes_.test = 1;
  }
  if (included.final) {
    finalTail_ = nullptr;
    writes_.final = 1;
  }
  headerTail_ = LastSequenceItem(set_->headerLines);
  return 1;
}

int CTestParser::PageLine(std::string& line) {
  PageLineContext ctx;
  ctx.tail = &paramTail_;
  ctx.counter = &set_->seqCounterCount;
  ctx.lineNumber = lineNumber_;
  if (!page_->ParsePageLine(line.data(), ctx)) return 0;
  if (ctx.hereDocument) {
    terminator_ = ctx.terminator;
    hereDocumentLine_ = lineNumber_;
    state_ = kHereDocument;
  }
  return 1;
}

void CTestParser::HereDocumentLine(const std::string& line) {
  DynBufAppend(&page_->content, line.data(), static_cast<int32_t>(line.size()));
  DynBufAppendStr(&page_->content, "\n");
}

void CTestParser::ScriptLine(const std::string& line) {
  if (line == set_->endofscript) {
    state_ = kGeneral;
    return;
  }
  if (set_->scriptText == nullptr) set_->scriptText = DynBufAlloc(2048);
  DynBufAppend(&set_->scriptText, line.data(), static_cast<int32_t>(line.size()));
  DynBufAppendStr(&set_->scriptText, "\n");
}

int CTestParser::ParseIncludedFile(CTestSet* set, const char* path, const IncludeFrame* chain,
                                   SequenceWrites* writes, ParseNotes* notes) {
  std::string text;
  IncludeFrame frame;
  if (!ReadWholeFile(path, &text, &frame.id)) {
    PrintMessage("Cannot open file %s\n", Quoted(path).c_str());
    return 0;
  }
  frame.parent = chain;
  frame.depth = chain != nullptr ? chain->depth + 1 : 1;
  for (const IncludeFrame* f = chain; f != nullptr; f = f->parent) {
    if (f->id.device == frame.id.device && f->id.inode == frame.id.inode) {
      PrintMessage("Recursive include of file %s\n", Quoted(path).c_str());
      return 0;
    }
  }
  if (frame.depth > kMaxIncludeDepth) {
    PrintMessage("Cannot include file %s: includes nested deeper than %d\n", Quoted(path).c_str(),
                 kMaxIncludeDepth);
    return 0;
  }
  // The text is read up to a NUL: what stands after one would be lost.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    MessageOrigin origin(path);
    origin.SetLine(LineOfOffset(text, nul));
    PrintMessage("the test holds a NUL byte\n");
    return 0;
  }
  CTestParser parser(set, path, &frame, notes);
  int result = parser.Parse(text.c_str());
  *writes = parser.Writes();
  return result;
}
