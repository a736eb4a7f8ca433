// Construction, compile and the first-character table of CRegex. Matching is
// in CRegexMatch.cpp.
#include "patterns/CRegex.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/CharClass.h"
#include "patterns/RegexReader.h"

namespace {

// The "C" locale's classification, whatever locale the host has set: only
// ASCII bytes have a class or another case. \s is the C locale's white
// space (space and tab to CR). c is a byte value, 0 to 255.
bool IsDigitC(int32_t c) { return IsAsciiDigit(static_cast<char>(c)); }
bool IsAlphaC(int32_t c) { return IsAsciiLetter(static_cast<char>(c)); }
bool IsSpaceC(int32_t c) { return IsCSpace(static_cast<char>(c)); }
int32_t ToLowerC(int32_t c) { return static_cast<uint8_t>(LowerAscii(static_cast<char>(c))); }
// Upper-casing is done by hand, so only 'a' to 'z' change: 'b' (98) becomes 'B' (66).
int32_t ToUpperC(int32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Size of the fixed group stacks of CheckPattern and CompileNodes; running out of either is
// reported as kRegexTooManyGroups.
constexpr int32_t kGroupStackSize = 256;

// The kind a quantifier turns an item into, or 0 when it cannot be repeated.
int32_t LoopKind(const RegexNode* item) {
  // A kind already turned into a loop falls to the default, so a second quantifier, as in "a**",
  // finds nothing to repeat.
  switch (item->kind) {
    case kNodeClass: return kNodeClassLoop;
    case kNodeNotClass: return kNodeNotClassLoop;
    case kNodeDot:
    case kNodeAny: return kNodeDotLoop;
    case kNodeChar:
    case kNodeCharNoCase: return kNodeCharLoop;
    case kNodeNotChar:
    case kNodeNotCharNoCase: return kNodeNotCharLoop;
    case kNodeSet: return kNodeSetLoop;
    case kNodeBackRef: return kNodeBackRefLoop;
    // A quantifier after a close repeats the whole group, but only a plain one: a look-around's
    // close, or a group already made a loop, gives 0.
    case kNodeClose: return item->pair->kind == kNodeOpen ? kNodeGroupLoop : 0;
    default: return 0;
  }
}

// Content nodes of a look-behind that take a character; anchors, word
// boundaries and the commit point take none.
bool TakesCharacter(int32_t kind) {
  // The kinds from kNodeClass to kNodeSet, plus a back-reference, each add one to the
  // look-behind's width.
  return (kind >= kNodeClass && kind <= kNodeSet) || kind == kNodeBackRef;
}

}  // namespace

CRegex::CRegex() { InitTables(); }

CRegex::CRegex(const char* pattern, int32_t flags) { InitAndCompile(pattern, flags); }

CRegex::~CRegex() { ReleaseNodes(); }

void CRegex::ReleaseNodes() {
  delete[] nodes;  // each node frees its own set
  nodes = nullptr;
  nodeCount = 0;
}

// Compile releases any earlier list, so calling this again does not leak.
int32_t CRegex::InitAndCompile(const char* pattern, int32_t flags) {
  InitTables();
  return Compile(pattern, flags);
}

// Builds the case maps and class bits for all 256 byte values, then one set per class bit, in the
// order of kBits.
void CRegex::InitTables() {
  static const int32_t kBits[6] = {kClassDigit, kClassSpace, kClassWord,
                                   kClassLower, kClassUpper, kClassAlpha};
  for (int32_t c = 0; c < 256; c++) {
    lowerCase[c] = static_cast<uint8_t>(ToLowerC(c));
    upperCase[c] = static_cast<uint8_t>(ToUpperC(c));
    int32_t bits = 0;
    if (IsDigitC(c)) bits |= kClassDigit;
    if (IsSpaceC(c)) bits |= kClassSpace;
    if (IsAlphaC(c) || IsDigitC(c) || c == '_') bits |= kClassWord;
    // A byte is lower when lowering leaves it and upper-casing changes it: 'a' is lower, 'A'
    // upper, '1' and '_' neither.
    if (ToLowerC(c) == c && ToUpperC(c) != c) bits |= kClassLower;
    if (ToUpperC(c) == c && ToLowerC(c) != c) bits |= kClassUpper;
    if (IsAlphaC(c)) bits |= kClassAlpha;
    charType[c] = static_cast<uint8_t>(bits);
  }
  // classSets[i] and classCounts[i] hold the bytes having bit kBits[i]; classCounts[0] is 10, for
  // the digits.
  for (int32_t i = 0; i < 6; i++) {
    classSets[i] = RegexCharSet();
    classCounts[i] = 0;
    for (int32_t c = 0; c < 256; c++) {
      if (charType[c] & kBits[i]) {
        classSets[i].Add(static_cast<uint8_t>(c));
        classCounts[i]++;
      }
    }
  }
}

int32_t CRegex::ReadNumber(const char* text, int32_t* pos) {
  int32_t p = *pos;
  int32_t q = p;
  while (IsSpaceC(static_cast<uint8_t>(text[q]))) q++;
  bool negative = false;
  if (text[q] == '+' || text[q] == '-') {
    negative = text[q] == '-';
    q++;
  }
  int64_t n = 0;
  while (IsDigitC(static_cast<uint8_t>(text[q]))) {
    // Digits stop adding once n reaches 2147483647, so n stays well inside int64 before it is
    // clamped.
    if (n < 2147483647) n = n * 10 + (text[q] - '0');
    q++;
  }
  if (n > 2147483647) n = 2147483647;
  // For "123" at 0, *pos ends on 2, the last digit; for " -5" it stays at 0, since the next
  // character is no digit.
  if (text[p] != '\0') {
    while (IsDigitC(static_cast<uint8_t>(text[p + 1]))) p++;
  }
  *pos = p;
  return static_cast<int32_t>(negative ? -n : n);
}

int32_t CRegex::Compile(const char* pattern, int32_t flags) {
  // Every compiled field is reset first, so a failed compile leaves no node list, no valid table
  // and an empty source.
  firstCharsValid = 0;
  ReleaseNodes();
  hasLookAhead = 0;
  maxBackRef = 0;
  brackets = 1;
  source.clear();
  if (pattern == nullptr) {
    SetError(kRegexSyntax, 0);
    return 0;
  }
  const size_t total = strlen(pattern);
  // Longer patterns are refused, so that length, length + 1 and every position fit in int32.
  if (total > 0x3fffffff) {
    SetError(kRegexSyntax, 0);
    return 0;
  }
  const char* body = pattern;
  int32_t length = static_cast<int32_t>(total);
  // For "/a\/b/im", the escaped '/' is stepped over, the body is "a\/b" with length 4, and the
  // flags i and m are added.
  if (flags & kRegexPerlForm) {
    if (pattern[0] != '/') {
      SetError(kRegexSyntax, 0);
      return 0;
    }
    int32_t i = 1;
    while (pattern[i] != '\0' && pattern[i] != '/') {
      i += (pattern[i] == '\\' && pattern[i + 1] != '\0') ? 2 : 1;
    }
    body = pattern + 1;
    length = i - 1;
    // Without a closing '/', the body runs to the end of the pattern and no flags are read.
    if (pattern[i] == '/') {
      for (int32_t j = i + 1; pattern[j] != '\0'; j++) {
        switch (pattern[j]) {
          case 'i': flags |= kRegexIgnoreCase; break;
          case 'm': flags |= kRegexMultiLine; break;
          case 'o': flags |= kRegexOptimize; break;
          case 's': flags |= kRegexSingleLine; break;
          case 'x': flags |= kRegexExtended; break;
          default: SetError(kRegexBadOption, j); return 0;
        }
      }
    }
  }
  ignoreCase = flags & kRegexIgnoreCase;

  // The readers work on a NUL-terminated copy of the body, so none of them can
  // look past it.
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) {
    SetError(kRegexGaveUp, 0);
    return 0;
  }
  memcpy(copy, body, static_cast<size_t>(length));
  copy[length] = '\0';

  int32_t ok = 0;
  // Two passes: CheckPattern validates and counts the nodes, then the array is allocated once and
  // CompileNodes fills it in place.
  const int32_t count = CheckPattern(copy, length);
  if (count > 0) {
    nodes = new (std::nothrow) RegexNode[count];
    if (nodes == nullptr) {
      SetError(kRegexGaveUp, 0);
    } else {
      nodeCount = count;
      // prev and next link the array in order; matching walks next, and TrimTail walks prev back
      // from the final close.
      for (int32_t i = 0; i < count; i++) {
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
      }
      ok = CompileNodes(copy, length, flags);
      if (!ok) ReleaseNodes();
    }
  }
  free(copy);
  if (!ok) return 0;
  // source is set only after a successful compile, so a failure leaves it empty from the clear
  // above.
  try {
    source.assign(pattern, total);
  } catch (const std::bad_alloc&) {
    ReleaseNodes();
    SetError(kRegexGaveUp, 0);
    return 0;
  }
  error = kRegexOk;
  errorPos = 0;
  // A failed Optimize leaves the pattern compiled, with no first-character table.
  if (flags & kRegexOptimize) Optimize();
  return 1;
}

int32_t CRegex::CheckPattern(const char* body, int32_t length) {
  brackets = 1;
  // An empty body still needs three nodes: the root open, the final close and the end node.
  if (length == 0) return 3;
  // Read without flags: they change what a construct means, never where it
  // ends, and the compile errors they bring are the compile pass's.
  RegexReader reader(*this, body, length, 0);
  int32_t openPos[kGroupStackSize];
  int32_t open = 0;
  // Each token other than the end, quantifiers and kTokNone adds one node to those three.
  int32_t count = 3;
  RegexToken tok;
  for (;;) {
    if (!reader.Next(&tok)) {
      SetError(reader.error, reader.errorPos);
      return 0;
    }
    switch (tok.type) {
      case kTokEnd:
        if (open > 0) {
          SetError(kRegexUnbalanced, openPos[0]);
          return 0;
        }
        return count;
      case kTokNone:
      case kTokQuant:
        break;
      case kTokOpen:
        // One slot is kept free, so at most 255 groups may be open at once.
        if (open == kGroupStackSize - 1) {
          SetError(kRegexTooManyGroups, tok.pos);
          return 0;
        }
        openPos[open++] = tok.pos;
        // Only plain groups with a value count toward brackets, matching the capture numbers
        // CompileNodes gives them.
        if (tok.kind == kNodeOpen && tok.value) brackets++;
        count++;
        break;
      case kTokClose:
        if (open == 0) {
          SetError(kRegexUnbalanced, tok.pos);
          return 0;
        }
        open--;
        count++;
        break;
      default:
        count++;
        break;
    }
  }
}

int32_t CRegex::CompileNodes(const char* body, int32_t length, int32_t flags) {
  RegexReader reader(*this, body, length, flags);
  RegexNode* stack[kGroupStackSize];
  int32_t sp = 0;
  // nodes[0] is the group around the whole pattern, capture index 0, paired with the close added
  // after the last token.
  RegexNode* const root = &nodes[0];
  root->kind = kNodeOpen;
  root->index = 0;
  stack[sp++] = root;
  int32_t used = 1;
  RegexNode* prev = root;
  int32_t groups = 0;
  bool inLookBehind = false;
  int32_t lookBehindWidth = 0;
  hasLookAhead = 0;
  maxBackRef = 0;

  RegexToken tok;
  for (;;) {
    if (!reader.Next(&tok)) {
      SetError(reader.error, reader.errorPos);
      return 0;
    }
    if (tok.lateError) {
      SetError(tok.lateError, tok.latePos);
      return 0;
    }
    if (tok.type == kTokEnd) break;
    if (tok.type == kTokNone) continue;
    if (tok.type == kTokQuant) {
      // A look-behind steps back a fixed width, counted in lookBehindWidth, so a quantifier inside
      // one is refused.
      if (inLookBehind) {
        SetError(kRegexSyntax, tok.pos);
        return 0;
      }
      if (tok.isOne) continue;
      const int32_t loop = LoopKind(prev);
      if (loop == 0) {
        SetError(kRegexNothingToRepeat, tok.lastPos);
        return 0;
      }
      // For a group the loop kind goes on its open node, reached through the close's pair; the
      // close keeps kNodeClose.
      RegexNode* target = prev;
      if (loop == kNodeGroupLoop) {
        target = prev->pair;
      } else if (loop == kNodeDotLoop) {
        // value keeps whether the item was a dot or an any, since both become kNodeDotLoop and the
        // matcher reads the item kind back from value.
        prev->value = prev->kind;
      }
      target->kind = tok.lazy ? LazyForm(loop) : loop;
      target->min = tok.min;
      target->max = tok.max;
      continue;
    }
    // Groups or alternatives inside a look-behind would make its width vary, so they are refused
    // too.
    if ((tok.type == kTokOpen || tok.type == kTokBar) && inLookBehind) {
      SetError(kRegexSyntax, tok.pos);
      return 0;
    }
    if ((tok.type == kTokOpen || tok.type == kTokBar) && sp == kGroupStackSize) {
      SetError(kRegexTooManyGroups, tok.pos);
      return 0;
    }
    if (used >= nodeCount - 2) {  // the pre-pass counted wrong: never expected
      SetError(kRegexSyntax, tok.pos);
      return 0;
    }
    RegexNode* node = &nodes[used++];
    switch (tok.type) {
      case kTokItem:
        node->kind = tok.kind;
        node->value = tok.value;
        if (tok.kind == kNodeBackRef && tok.value > maxBackRef) maxBackRef = tok.value;
        // Anchors inside a look-behind take no character: two characters and an anchor give width
        // 2.
        if (inLookBehind && TakesCharacter(tok.kind)) lookBehindWidth++;
        break;
      case kTokSet:
        node->valueSet = new (std::nothrow) RegexCharSet(tok.set);
        if (node->valueSet == nullptr) {
          SetError(kRegexGaveUp, tok.pos);
          return 0;
        }
        node->kind = kNodeSet;
        if (inLookBehind) lookBehindWidth++;
        break;
      case kTokOpen:
        node->kind = tok.kind;
        if (tok.kind == kNodeOpen) {
          // Plain groups with a value take the next capture number in the order of their opens;
          // the others get -1 and capture nothing.
          node->index = tok.value ? ++groups : -1;
        } else if (tok.kind == kNodeLookAhead || tok.kind == kNodeNegLookAhead) {
          hasLookAhead = 1;
        } else {
          inLookBehind = true;
          lookBehindWidth = 0;
        }
        stack[sp++] = node;
        break;
      case kTokBar:
        // Alternatives chain through valueNode: the open points to its first separator and each
        // separator to the next, which is how a failed alternative finds the one after it.
        node->kind = kNodeBar;
        stack[sp - 1]->valueNode = node;
        stack[sp++] = node;
        break;
      case kTokClose: {
        node->kind = kNodeClose;
        while (sp > 1 && stack[sp - 1]->kind == kNodeBar) stack[--sp]->indexNode = prev;
        if (sp <= 1) {
          SetError(kRegexUnbalanced, tok.pos);
          return 0;
        }
        RegexNode* open = stack[--sp];
        node->pair = open;
        open->pair = node;
        if (open->kind == kNodeOpen) {
          node->index = open->index;
        } else {
          // For a look-around, index is the number of nodes between its open and its close.
          open->index = static_cast<int32_t>(node - open - 1);
          // The look-behind's min is its width, the distance the matcher steps back before trying
          // its content.
          if (inLookBehind) open->min = lookBehindWidth;
        }
        // No group can be opened inside a look-behind, so any close ends it.
        inLookBehind = false;
        break;
      }
      default:
        break;
    }
    prev = node;
  }
  while (sp > 1 && stack[sp - 1]->kind == kNodeBar) stack[--sp]->indexNode = prev;
  // The pre-pass counted room for this close and the end node, so both fit in the array.
  RegexNode* close = &nodes[used++];
  close->kind = kNodeClose;
  close->pair = root;
  close->index = 0;
  root->pair = close;
  nodes[used].kind = kNodeEnd;
  return 1;
}

void CRegex::Mark(uint8_t c) { firstChars[c] = 1; }

// Fills firstChars with every byte that can start a match, walking from the root into each
// alternative until a node that takes a character; Search uses the table only while
// firstCharsValid is set.
int32_t CRegex::Optimize() {
  if (firstCharsValid) return 1;
  memset(firstChars, 0, sizeof firstChars);
  if (nodes == nullptr) return 0;
  // Alternatives still to walk: at most every node once per visit of its
  // group; a list that would overflow just means no table.
  RegexNode** pending = new (std::nothrow) RegexNode*[static_cast<size_t>(nodeCount)];
  if (pending == nullptr) return 0;
  int32_t npending = 0;
  int32_t result = 1;
  const RegexNode* node = &nodes[0];
  for (;;) {
    bool done = false;
    const int32_t kind = node->kind;
    const int32_t base = IsSingleLoop(kind) ? GreedyForm(kind) : kind;
    switch (base) {
      case kNodeOpen:
      case kNodeGroupLoop:
      case kNodeGroupLoopLazy:
        // A repeated group that may be taken zero times lets a match begin past it, so no table is
        // built.
        if (kind != kNodeOpen && node->min < 1) {
          result = 0;
          break;
        }
        // Each separator of the group is queued; the walk takes the first alternative now and the
        // others later.
        for (RegexNode* sep = node->valueNode; sep != nullptr; sep = sep->valueNode) {
          if (npending == nodeCount) {
            result = 0;
            break;
          }
          pending[npending++] = sep;
        }
        if (result == 0) break;
        node = node->next;
        continue;
      case kNodeClose:
        node = node->next;
        continue;
      case kNodeChar:
        Mark(static_cast<uint8_t>(node->value));
        done = true;
        break;
      // Matching compares the lowered byte with value, so marking value and its upper form covers
      // both cases.
      case kNodeCharNoCase:
        Mark(static_cast<uint8_t>(node->value));
        Mark(upperCase[static_cast<uint8_t>(node->value)]);
        done = true;
        break;
      case kNodeCharLoop:
        Mark(static_cast<uint8_t>(node->value));
        if (ignoreCase) {
          Mark(lowerCase[static_cast<uint8_t>(node->value)]);
          Mark(upperCase[static_cast<uint8_t>(node->value)]);
        }
        done = true;
        break;
      case kNodeSet:
      case kNodeSetLoop:
        for (int32_t c = 0; c < 256; c++) {
          if (node->valueSet->Has(static_cast<uint8_t>(c))) Mark(static_cast<uint8_t>(c));
        }
        done = true;
        break;
      case kNodeClass:
      case kNodeClassLoop:
      case kNodeNotClass:
      case kNodeNotClassLoop: {
        const bool inside = base == kNodeClass || base == kNodeClassLoop;
        // With value kClassDigit this marks the ten digits; the negated form marks the other 246
        // bytes.
        for (int32_t c = 0; c < 256; c++) {
          if (((charType[c] & node->value) != 0) == inside) Mark(static_cast<uint8_t>(c));
        }
        done = true;
        break;
      }
      default:
        // Any other kind, anchors, dots, back-references and look-arounds among them, gives no
        // table.
        result = 0;
        break;
    }
    if (result == 0) break;
    if (done && kind >= kNodeCharLoop && node->min == 0) {
      node = node->next;  // the loop may take nothing: what follows can begin too
      continue;
    }
    // With nothing queued, every branch that can start a match has been seen; otherwise the walk
    // resumes at the first node of the newest queued alternative.
    if (npending == 0) break;
    node = pending[--npending]->next;
  }
  delete[] pending;
  if (result == 0) {
    // The partly filled table is cleared, so no bytes from an abandoned walk stay in it.
    memset(firstChars, 0, sizeof firstChars);
    return 0;
  }
  firstCharsValid = 1;
  return 1;
}
