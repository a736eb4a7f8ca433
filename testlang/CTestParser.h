// CTestParser: the state of one parse of a test text into a test set.
//
// CTestSet::ParseText makes one for the host's text and CTestSet::ParseFile
// one for every included file; an included file is parsed by a parser of its
// own on the same test set. The chain of files being read (device and inode
// of each) travels down the includes, so that a file that includes itself,
// directly or through others, or a chain deeper than kMaxIncludeDepth, fails
// instead of recursing without end.
//
// Every message of a parse names the file (the name given, or the include's
// path) and the line it is about; a line refused without a message of its
// own gets one, so that no refusal is silent.
//
// The arguments of each sequence line are looked at for slips as the line
// is read, and warned about with its file and line, in the order of the
// lines as every warning of a line is; test-sequence lines are not looked
// at in script mode, which does not walk them. Once the outermost parse has
// read all of its text, includes included, every sequence line it wrote
// must name a defined page (pages may be defined after the lines that name
// them); a line that names none fails the parse with its file and line.
//
// Then the page definitions of the whole text are looked at for slips: a
// page whose name is close to a section's name (a misspelt section line
// makes a page, whose lines become its parameters) is warned about, with the
// section meant; in sequence mode so is a page that no sequence names (it is
// never requested) and a [testseq] section without lines. Each warning
// names the file and line of the section line.
#ifndef DULP_TESTLANG_CTESTPARSER_H
#define DULP_TESTLANG_CTESTPARSER_H

#include <cstdint>
#include <string>
#include <vector>

#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "testlang/SourceFile.h"

class CTestSet;

// One file of the include chain; the host's own text has none.
struct IncludeFrame {
  FileIdentity id;
  const IncludeFrame* parent = nullptr;
  int32_t depth = 0;  // 1 for a file included by the host's text
};

// Which sequence lists a parse (with its own includes) wrote: the parse that
// included it must not append through tails into lists that were replaced.
struct SequenceWrites {
  int init = 0;
  int test = 0;
  int final = 0;
};

// Where one sequence line of the outermost parse was written.
struct SequenceSource {
  const SequenceItem* item = nullptr;
  std::string file;
  int32_t line = 0;
};

// A section line of the outermost parse or its includes: its name (a
// page's) and where it stands.
struct SectionPlace {
  std::string name;
  std::string file;
  int32_t line = 0;
};

// What the outermost parse and its includes note for the checks made once
// the whole text is read.
struct ParseNotes {
  std::vector<SequenceSource> sequences;
  std::vector<SectionPlace> pages;          // every page definition, in order
  std::vector<SectionPlace> emptyTestSeqs;  // [testseq] sections without a line
  bool testSeqLines = false;                // some [testseq] section had a line
};

class CTestParser {
 public:
  static constexpr int32_t kMaxIncludeDepth = 64;

  // fileName names the text in messages; NULL or empty for a text without
  // a name. notes: where the outermost parse keeps its places; NULL makes
  // this parse the outermost one.
  CTestParser(CTestSet* set, const char* fileName, const IncludeFrame* chain,
              ParseNotes* notes = nullptr);
  CTestParser(const CTestParser&) = delete;
  CTestParser& operator=(const CTestParser&) = delete;

  // Parses the NUL-terminated text: 1 when all of it was read, 0 at the first
  // error. A UTF-8 byte order mark at its start is read past. May throw
  // std::bad_alloc; the caller catches.
  int Parse(const char* text);

  // Reads and parses the included file at path with its own parser; 0 when
  // it cannot be read, is already in the chain, or fails.
  static int ParseIncludedFile(CTestSet* set, const char* path, const IncludeFrame* chain,
                               SequenceWrites* writes, ParseNotes* notes);

  const SequenceWrites& Writes() const { return writes_; }

 private:
  enum State { kGeneral, kInitSeq, kTestSeq, kFinalSeq, kIncludes, kHeader, kScript, kPage,
               kHereDocument };
  enum List { kInitList, kTestList, kFinalList };

  int Line(std::string& line);
  int RefuseOpenHereDocument();
  int SubstituteGlobals(std::string& line);
  int SectionLine(const std::string& line);
  int BeginPage(const std::string& pageName);
  int GeneralLine(std::string& line);
  int IncludeLine(const std::string& path);
  int PageLine(std::string& line);
  void HereDocumentLine(const std::string& line);
  void ScriptLine(const std::string& line);
  void AppendSequence(List list, const char* text);
  // A line of a sequence section: appended, its place kept and its
  // arguments looked at; 0 when they are refused.
  int AppendSequenceLine(List list, const char* text);
  int CheckSequences() const;
  // A [testseq] section that ends here without a line of its own is noted.
  void EndSection();
  void WarnSlips() const;

  CTestSet* set_;
  std::string fileName_;
  const IncludeFrame* chain_;
  int32_t lineNumber_ = 0;
  State state_ = kGeneral;
  SequenceItem* initTail_ = nullptr;
  SequenceItem* testTail_ = nullptr;
  SequenceItem* finalTail_ = nullptr;
  SequenceItem* headerTail_ = nullptr;
  int explicitTestSeq_ = 0;
  CPage* page_ = nullptr;
  ParamNode* paramTail_ = nullptr;
  std::string terminator_;
  int32_t hereDocumentLine_ = 0;  // the "$content=<<" line of the open one
  SequenceWrites writes_;
  int32_t testSeqSectionLine_ = 0;  // the open [testseq] section line, 0 when none
  bool testSeqSectionHasLines_ = false;
  ParseNotes ownNotes_;
  ParseNotes* notes_;  // &ownNotes_ in the outermost parse
};

#endif  // DULP_TESTLANG_CTESTPARSER_H
