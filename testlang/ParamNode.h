// ParamNode: one piece of a request-parameter value.
//
// A parameter is a chain of pieces linked by nextPiece; its first piece is
// the parameter itself and carries its name. Parameters are linked by
// nextParam. What the words a, b, c, d and e hold depends on the kind:
//
//   kind      a                 b                  c                 d        e
//   NRand     min (n)           max (n)            prefix (text)
//   ARand     min length (n)    max length (n)
//   LRand     item count (n)    items (items)
//   literal   text or NULL
//   Seq       counter (n)       start (n)          step (n)          width    prefix
//   UrlParam  field name (text)
//   Hidden    field name (text)
//   RegExp    regex             template (text)
//   File      path (text)       type or NULL (text)
//   rxname    regex             name template      value chain (node)
//   var       name (text)       default or NULL
//   clid      prefix (text)     suffix (text)
//   list      mode (n)          items (items)      item count (n)    counter
//
// Every word not named is 0/NULL. Every text, item array, regex and chain
// named here is owned by the piece and released by FreeParamChain.
#ifndef DULP_TESTLANG_PARAMNODE_H
#define DULP_TESTLANG_PARAMNODE_H

#include <cstdint>

class CRegex;
struct ParamNode;

enum ParamKind : int32_t {
  kParamNRand = 0,
  kParamARand = 1,
  kParamLRand = 2,
  kParamLiteral = 3,
  kParamSeq = 4,
  kParamUrlParam = 5,
  kParamHidden = 6,
  kParamRegExp = 7,
  kParamFile = 8,
  kParamRxname = 9,
  kParamVar = 10,
  kParamClid = 11,
  kParamList = 12,
};

// One kind-dependent word. Only the member that the kind names is ever read.
union ParamWord {
  int32_t n;
  char* text;
  char** items;
  CRegex* regex;
  ParamNode* node;
};

struct ParamNode {
  int32_t kind = kParamLiteral;
  char* name = nullptr;
  ParamWord a{};
  ParamWord b{};
  ParamWord c{};
  int32_t d = 0;
  char* e = nullptr;
  ParamNode* nextPiece = nullptr;
  ParamNode* nextParam = nullptr;
};

// Typed readers of the kind-dependent words, for the evaluator and run
// preparation: each reads the member that its kind names.
inline int32_t NRandMin(const ParamNode* p) { return p->a.n; }
inline int32_t NRandMax(const ParamNode* p) { return p->b.n; }
inline const char* NRandPrefix(const ParamNode* p) { return p->c.text; }
inline int32_t ARandMin(const ParamNode* p) { return p->a.n; }
inline int32_t ARandMax(const ParamNode* p) { return p->b.n; }
inline int32_t LRandCount(const ParamNode* p) { return p->a.n; }
inline char** LRandItems(const ParamNode* p) { return p->b.items; }
inline const char* LiteralText(const ParamNode* p) { return p->a.text; }
inline int32_t SeqCounter(const ParamNode* p) { return p->a.n; }
inline int32_t SeqStart(const ParamNode* p) { return p->b.n; }
inline int32_t SeqStep(const ParamNode* p) { return p->c.n; }
inline int32_t SeqWidth(const ParamNode* p) { return p->d; }
inline const char* SeqPrefix(const ParamNode* p) { return p->e; }
// The field name of a UrlParam or Hidden piece.
inline const char* PickName(const ParamNode* p) { return p->a.text; }
inline const CRegex* RegExpRegex(const ParamNode* p) { return p->a.regex; }
inline const char* RegExpTemplate(const ParamNode* p) { return p->b.text; }
inline const char* FilePath(const ParamNode* p) { return p->a.text; }
inline const char* FileType(const ParamNode* p) { return p->b.text; }
inline const CRegex* RxnameRegex(const ParamNode* p) { return p->a.regex; }
inline const char* RxnameTemplate(const ParamNode* p) { return p->b.text; }
inline ParamNode* RxnameValue(const ParamNode* p) { return p->c.node; }
inline const char* VarName(const ParamNode* p) { return p->a.text; }
inline const char* VarDefault(const ParamNode* p) { return p->b.text; }
inline const char* ClidPrefix(const ParamNode* p) { return p->a.text; }
inline const char* ClidSuffix(const ParamNode* p) { return p->b.text; }
inline int32_t ListMode(const ParamNode* p) { return p->a.n; }
inline char** ListItems(const ParamNode* p) { return p->b.items; }
inline int32_t ListCount(const ParamNode* p) { return p->c.n; }
inline int32_t ListCounter(const ParamNode* p) { return p->d; }

// Releases node, every following parameter (nextParam), every following piece
// (nextPiece) and what each piece owns. NULL is ignored.
void FreeParamChain(ParamNode* node);

#endif  // DULP_TESTLANG_PARAMNODE_H
