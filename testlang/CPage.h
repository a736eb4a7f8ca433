// CPage: one page of a test, the template of one request.
//
// The parser makes one definition per page section (the test set keeps them
// in its page map); run preparation gives every virtual user a copy of each.
// A definition owns its compiled "$fail" check and its "$exportvar" rules;
// copies refer to the same objects and never release them (a copy is marked
// by CopyTo). The load-time parameters sit in a reference-counted ParamList
// shared by the definition and all its copies; whichever page drops the last
// reference frees it.
#ifndef DULP_TESTLANG_CPAGE_H
#define DULP_TESTLANG_CPAGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CHashTable.h"
#include "testlang/ExportVarRule.h"
#include "testlang/ParamList.h"
#include "testlang/ParamNode.h"

class CRegex;

// What a page line needs from its parser and may hand back to it.
struct PageLineContext {
  ParamNode** tail = nullptr;    // the parser's parameter tail of this page
  int32_t* counter = nullptr;    // the test set's Seq counter count
  int32_t lineNumber = 0;        // for "Syntax error at line %d"
  int hereDocument = 0;          // out: 1 when a "<<" template begins
  std::string terminator;        // out: the here-document's end line
};

class CPage {
 public:
  // The settings that a page takes from the test set's [general] values when
  // it is defined; a bit of ownDefaults each.
  enum OwnSetting : uint32_t {
    kOwnUri = 1,
    kOwnMethod = 2,
    kOwnDelay = 4,
    kOwnKeepalive = 8,
    kOwnPort = 16,
  };

  CPage();
  // Drops the ParamList reference and releases the image list, the run-time
  // parameters, the overrides, the boundary and the page's own rule map; a
  // definition also releases its "$fail" expression and its rules. The
  // strings and buffers of FreeStrings are released by calling it first.
  ~CPage();
  CPage(const CPage&) = delete;
  CPage& operator=(const CPage&) = delete;

  // Releases uri, name, server, content, headerText and customText.
  void FreeStrings();
  // Makes dest a copy of this page (dest then counts as a copy). dest's old
  // strings are not released: a caller reusing a page calls FreeStrings first.
  void CopyTo(CPage* dest) const;
  // Makes this page a copy of src.
  void Assign(const CPage* src) { src->CopyTo(this); }
  // 1 when a load-time or run-time parameter has exactly this name.
  int HasParam(const char* paramName) const;
  // Page settings and parameter values: the whole text as one item
  // (wholeLine 1) or a sequence line's argument list (wholeLine 0).
  // 1, or 0 at an unknown "$" setting (the items before it stay applied).
  int SetOptions(const char* text, int wholeLine);
  // 1 when key (any case) is a "$" setting that SetOptions applies, else 0.
  static int IsSetting(const char* key);

  // Parses one parameter value (see CPageParams.cpp). value may be changed.
  int ParseParamValue(ParamNode** tail, const char* paramName, char* value, int runTime,
                      int32_t* counter);
  // A run-time parameter; 0 when one of the name exists or the value fails.
  int AddParam(const char* paramName, const char* value);
  // Releases the run-time parameters and empties the overrides.
  void ClearLocalParams();
  // Turns the content template into "pcontent" parameters; 1.
  int SplitContent(ParamNode** tail, int32_t* counter);
  // One line of the page's section, trimmed and substituted by the parser.
  // 1, or 0 after a message (the parse then fails).
  int ParsePageLine(char* line, PageLineContext& ctx);

  // 0 for a definition, 1 for a page made by CopyTo.
  int IsCopy() const { return isCopy; }

  char* uri = nullptr;
  char* name = nullptr;
  char* server = nullptr;
  int32_t port = 0;
  CRegex* failRegex = nullptr;
  int32_t failNegate = 0;
  int32_t method = 0;     // 0 GET, 1 POST
  int32_t delay = 0;      // think time in ms, or its lower bound
  int32_t delayMax = 0;   // upper bound; 0: the think time is delay
  int32_t keepalive = 0;
  int32_t multipart = 0;
  char* boundary = nullptr;
  ParamList* params = nullptr;
  std::unique_ptr<ParamNode> localParams;  // run-time parameters of this page only
  CHashTable<ExportVarRule*>* exportVars = nullptr;
  CStringHashTable* overrides = nullptr;
  char* content = nullptr;     // DynBuf
  char* headerText = nullptr;  // DynBuf
  char* customText = nullptr;  // DynBuf
  int32_t secure = 0;
  std::vector<char*> images;
  // The OwnSetting bits of the settings that a line of the page set itself:
  // an option set after the text is read passes them by.
  uint32_t ownDefaults = 0;

 private:
  int ApplyOptions(const char* text, int wholeLine);
  int AddLocalParam(const char* paramName, const char* value);
  std::unique_ptr<ParamNode> BuildParam(const char* paramName, char* value, int32_t* counter);
  void LinkParam(ParamNode** tail, std::unique_ptr<ParamNode> node);
  void AppendContentPiece(ParamNode** tail, const char* bytes, size_t n);
  int ApplySetting(const char* key, const char* value);
  void SetOverride(const char* key, const char* value);
  void ClearImages();
  void ReleaseRules();
  int ParseFail(char* value);
  int ParseExportVar(char* value);
  int ParseContent(char* value, PageLineContext& ctx);
  int LoadContentFile(const char* path, PageLineContext& ctx);

  int32_t isCopy = 0;
};

#endif  // DULP_TESTLANG_CPAGE_H
