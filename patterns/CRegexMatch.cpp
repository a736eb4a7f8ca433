// Matching of a compiled CRegex: a backtracking matcher over the node list
// with an explicit stack of entries kept in pages. Nothing here writes into
// the CRegex; an attempt's working state lives in its RegexMatchState.
//
// An attempt walks the node list forward (Forward) from one start position.
// Where a node could have gone another way, it pushes an entry; when a node
// fails, Backtrack takes entries from the top until one of them gives
// another way forward. The stack's invariants:
//  - Entries lie in the order their choices were made: the top entry is the
//    newest choice, and undoing it never needs one below it.
//  - st_->entries counts the entries on all pages; st_->top those on the
//    current page. A page is full (kPage entries) before the next is used,
//    and top is 0 only on the first page.
//  - A capture save (type kNodeOpen) holds a group's offsets (low, high) and
//    the start of its pass under way (mark) from before a change. It is
//    pushed only while another entry lies below it: with an empty stack
//    nothing can backtrack past the change. Popping it restores the three.
//  - A pending alternative (kNodeBar): node is the separator before the
//    alternative still to try, pos where the group began.
//  - A single-item or back-reference repeat (its own kind): pos is where the
//    repeat ends now, mark the shortest end it may take (after the required
//    repetitions), high the repetitions it may still take (-1: no limit).
//    Greedy ones move pos down to mark, lazy ones up while high allows.
//  - A repeated group (kNodeGroupLoop, kNodeGroupLoopLazy): low counts the
//    repetitions still required, high those still allowed, pos and mark
//    where the current repetition began; active is kActiveFirst before any
//    repetition was kept, 1 while the entry still offers a way on, 0 once
//    spent. st_->depth counts the repetitions under way.
//  - A look-around (its kind): pos is where it began; a negative one is
//    active while its content has not matched.
//  - A commit point (kNodeCommit): backtracking onto it fails the attempt.
#include <cstring>
#include <new>

#include "patterns/CRegex.h"
#include "patterns/RegexMatchState.h"

namespace {

constexpr int32_t kPage = RegexStackPage::kEntries;

// An entry made when a repeated group is entered, before any repetition is
// kept: a loop that goes on from it leaves the group unset.
constexpr int32_t kActiveFirst = 2;

// The single-character test a single-item repeat takes again and again.
int32_t ItemKind(const RegexNode* loop, bool ignoreCase) {
  switch (GreedyForm(loop->kind)) {
    case kNodeCharLoop: return ignoreCase ? kNodeCharNoCase : kNodeChar;
    case kNodeNotCharLoop: return ignoreCase ? kNodeNotCharNoCase : kNodeNotChar;
    case kNodeDotLoop: return loop->value;
    case kNodeClassLoop: return kNodeClass;
    case kNodeNotClassLoop: return kNodeNotClass;
    default: return kNodeSet;
  }
}

// A place on the stack, for walks below the newest entry.
struct StackSpot {
  RegexStackPage* page;
  int32_t i;
};

// One attempt's view of the call: the pattern, the state, the caller's array
// and the subject with the end of the range.
class Attempt {
 public:
  Attempt(const CRegex& re, RegexMatchState* st, RegexMatch* m, int32_t groups, int32_t end)
      : re_(re), st_(st), m_(m), groups_(groups), end_(end),
        s_(reinterpret_cast<const uint8_t*>(st->subject)) {}

  int32_t Run(int32_t position);

 private:
  RegexStackEntry* Push();
  // Remembers where a repeat may give back (or take more), for backtracking.
  bool PushRepeat(const RegexNode* node, int32_t p, int32_t mark, int32_t high);
  RegexStackEntry* Top() { return &st_->page->entries[st_->top - 1]; }
  void Pop();
  bool Find(int32_t type, const RegexNode* node, StackSpot* spot, int32_t* above);
  void CutTo(StackSpot spot, int32_t above, int32_t kept);
  bool KeepSavesAbove(const RegexNode* open, int32_t* pos);
  bool DropRestoring(const RegexNode* open);
  // Writes a group's offsets and the start of its current pass. While
  // anything is on the stack, a capture save comes first.
  bool SetGroup(const RegexNode* open, int32_t start, int32_t end, int32_t pending) {
    RegexMatch& g = m_[open->index];
    int32_t& begun = st_->pending[open->index];
    if (g.start == start && g.end == end && begun == pending) return true;
    if (st_->entries > 0 && !SaveGroup(open)) return false;
    g.start = start;
    g.end = end;
    begun = pending;
    return true;
  }
  // Pushes a capture save of the group's offsets and pass start, so that
  // backtracking past the change about to be made restores them.
  bool SaveGroup(const RegexNode* open) {
    RegexStackEntry* e = Push();
    if (e == nullptr) return false;
    const RegexMatch& g = m_[open->index];
    e->type = kNodeOpen;
    e->node = open;
    e->low = g.start;
    e->high = g.end;
    e->mark = st_->pending[open->index];
    return true;
  }
  bool OpenGroup(const RegexNode* open, int32_t p) {
    const RegexMatch& g = m_[open->index];
    return SetGroup(open, g.start, g.end, p);
  }
  bool CloseGroup(const RegexNode* open, int32_t p) {
    const int32_t start = st_->pending[open->index];
    return SetGroup(open, start, p, start);
  }
  bool UnsetGroup(const RegexNode* open) {
    return SetGroup(open, -1, -1, st_->pending[open->index]);
  }
  void Restore(const RegexStackEntry& save) {
    m_[save.node->index].start = save.low;
    m_[save.node->index].end = save.high;
    st_->pending[save.node->index] = save.mark;
  }
  bool Captures(const RegexNode* open) const {
    return open->index >= 0 && open->index < groups_;
  }
  bool PushAlternative(const RegexNode* open, int32_t p);

  bool Test(int32_t kind, const RegexNode* node, uint8_t c) const;
  int32_t Scan(int32_t kind, const RegexNode* node, int32_t p, int32_t stop) const;
  int32_t RefLength(int32_t g) const;
  bool RefAt(int32_t g, int32_t len, int32_t p) const;

  // Going forward, one function for each family of nodes.
  bool Forward(const RegexNode** node, int32_t* p);
  bool Assertion(int32_t kind, int32_t* p) const;
  bool BackRef(const RegexNode* node, int32_t* p) const;
  bool SingleLoop(const RegexNode* node, int32_t* p);
  bool RefLoop(const RegexNode* node, int32_t* p);
  bool EnterGroup(const RegexNode* open, int32_t p);
  bool LeaveGroup(const RegexNode** node, int32_t* p);
  bool EnterGroupLoop(const RegexNode** node, int32_t p);
  bool RepeatStep(const RegexNode** node, int32_t p);
  bool RepeatAgain(RegexStackEntry* w, const RegexNode** node, int32_t p);
  bool StopRepeat(const RegexNode** node, int32_t p);
  bool EnterLookAround(const RegexNode** node, int32_t* p);
  bool LeaveLookAround(const RegexNode* open, int32_t* p);
  bool PushMark(const RegexNode* node, int32_t p);

  // Going back: what the top entry gave.
  enum Retry {
    kSpent,    // the entry was taken off: look at the one below
    kResumed,  // *node and *p are a way forward
    kStuck,    // an entry could not be pushed: the match gives up
  };
  int32_t Backtrack(const RegexNode** node, int32_t* p);
  Retry RetryAlternative(RegexStackEntry* e, const RegexNode** node, int32_t* p);
  Retry RetryGroupLoop(RegexStackEntry* e, const RegexNode** node, int32_t* p);
  Retry RetryLazyGroupLoop(RegexStackEntry* e, const RegexNode** node, int32_t* p);
  Retry RetryNegLookAround(const RegexNode** node, int32_t* p);
  Retry RetryRefLoop(RegexStackEntry* e, const RegexNode** node, int32_t* p);
  Retry RetrySingleLoop(RegexStackEntry* e, const RegexNode** node, int32_t* p);
  int32_t GiveUp() {
    st_->error = kRegexGaveUp;
    return -1;
  }

  const CRegex& re_;
  RegexMatchState* st_;
  RegexMatch* m_;
  const int32_t groups_;
  const int32_t end_;
  const uint8_t* s_;
  bool failed_ = false;  // a push could not be made: the match gives up
};

RegexStackEntry* Attempt::Push() {
  if (st_->entries >= CRegex::kMaxStackEntries) {
    failed_ = true;
    return nullptr;
  }
  if (st_->top == kPage) {
    RegexStackPage* next = st_->page->next;
    if (next == nullptr) {
      next = new (std::nothrow) RegexStackPage;
      if (next == nullptr) {
        failed_ = true;
        return nullptr;
      }
      next->prev = st_->page;
      st_->page->next = next;
    }
    st_->page = next;
    st_->top = 0;
  }
  st_->entries++;
  RegexStackEntry* e = &st_->page->entries[st_->top++];
  e->active = 0;
  return e;
}

void Attempt::Pop() {
  st_->top--;
  st_->entries--;
  if (st_->top == 0 && st_->page->prev != nullptr) {
    st_->page = st_->page->prev;
    st_->top = kPage;
  }
}

// Finds the newest entry of type and node; above counts the entries over it.
bool Attempt::Find(int32_t type, const RegexNode* node, StackSpot* spot, int32_t* above) {
  StackSpot at = {st_->page, st_->top - 1};
  int32_t n = 0;
  for (int32_t left = st_->entries; left > 0; left--) {
    const RegexStackEntry& e = at.page->entries[at.i];
    if (e.type == type && e.node == node) {
      *spot = at;
      *above = n;
      return true;
    }
    n++;
    if (at.i == 0) {
      at.page = at.page->prev;
      at.i = kPage - 1;
    } else {
      at.i--;
    }
  }
  return false;
}

// Makes spot the first free place, after `kept` entries were written from it.
void Attempt::CutTo(StackSpot spot, int32_t above, int32_t kept) {
  st_->entries -= above + 1 - kept;
  spot.i += kept;
  while (spot.i > kPage) {
    spot.page = spot.page->next;
    spot.i -= kPage;
  }
  st_->page = spot.page;
  st_->top = spot.i;
  if (st_->top == 0 && st_->page->prev != nullptr) {
    st_->page = st_->page->prev;
    st_->top = kPage;
  }
}

// A positive look-ahead is never backtracked into: its entry and everything
// above it go, except the capture saves, which stay so that backtracking past
// the look-ahead still undoes the captures made inside it. *pos is where the
// look-ahead began.
bool Attempt::KeepSavesAbove(const RegexNode* open, int32_t* pos) {
  StackSpot spot;
  int32_t above = 0;
  if (!Find(open->kind, open, &spot, &above)) return false;
  *pos = spot.page->entries[spot.i].pos;
  StackSpot read = spot;
  StackSpot write = spot;
  int32_t kept = 0;
  for (int32_t k = 0; k < above; k++) {
    if (++read.i == kPage) {
      read.page = read.page->next;
      read.i = 0;
    }
    const RegexStackEntry& e = read.page->entries[read.i];
    if (e.type != kNodeOpen) continue;
    write.page->entries[write.i] = e;
    kept++;
    if (++write.i == kPage) {
      write.page = write.page->next;
      write.i = 0;
    }
  }
  CutTo(spot, above, kept);
  return true;
}

// A negative look-ahead whose content matched: everything down to its entry
// goes, the capture saves applied on the way, and the look-ahead fails.
bool Attempt::DropRestoring(const RegexNode* open) {
  while (st_->entries > 0) {
    const RegexStackEntry e = *Top();
    Pop();
    if (e.type == kNodeOpen) {
      Restore(e);
    } else if (e.type == open->kind && e.node == open) {
      return true;
    }
  }
  return false;
}

bool Attempt::PushAlternative(const RegexNode* open, int32_t p) {
  if (open->valueNode == nullptr) return true;
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  e->type = kNodeBar;
  e->node = open->valueNode;
  e->pos = p;
  return true;
}

bool Attempt::Test(int32_t kind, const RegexNode* node, uint8_t c) const {
  switch (kind) {
    case kNodeClass: return (re_.charType[c] & node->value) != 0;
    case kNodeNotClass: return (re_.charType[c] & node->value) == 0;
    case kNodeDot: return c != '\r' && c != '\n';
    case kNodeAny: return true;
    case kNodeChar: return c == node->value;
    case kNodeNotChar: return c != node->value;
    case kNodeCharNoCase: return re_.lowerCase[c] == node->value;
    case kNodeNotCharNoCase: return re_.lowerCase[c] != node->value;
    default: return node->valueSet->Has(c);
  }
}

// Moves p over the bytes that pass the test, up to stop.
int32_t Attempt::Scan(int32_t kind, const RegexNode* node, int32_t p, int32_t stop) const {
  const uint8_t* s = s_;
  switch (kind) {
    case kNodeSet: {
      const RegexCharSet& set = *node->valueSet;
      while (p < stop && set.Has(s[p])) p++;
      return p;
    }
    case kNodeDot:
      while (p < stop && s[p] != '\r' && s[p] != '\n') p++;
      return p;
    case kNodeAny:
      return stop;
    case kNodeChar: {
      const uint8_t v = static_cast<uint8_t>(node->value);
      while (p < stop && s[p] == v) p++;
      return p;
    }
    case kNodeClass: {
      const uint8_t bit = static_cast<uint8_t>(node->value);
      while (p < stop && (re_.charType[s[p]] & bit)) p++;
      return p;
    }
    default:
      while (p < stop && Test(kind, node, s[p])) p++;
      return p;
  }
}

// The length of group g's text, or -1 when the group is unset.
int32_t Attempt::RefLength(int32_t g) const {
  if (g < 0 || g >= groups_) return -1;
  const RegexMatch& r = m_[g];
  if (r.start < 0 || r.end < 0 || r.end < r.start) return -1;
  return r.end - r.start;
}

// Whether a copy of group g's text follows at p, ending within the range.
bool Attempt::RefAt(int32_t g, int32_t len, int32_t p) const {
  if (end_ - p < len) return false;
  const uint8_t* a = s_ + m_[g].start;
  const uint8_t* b = s_ + p;
  if (!re_.ignoreCase) return memcmp(a, b, static_cast<size_t>(len)) == 0;
  for (int32_t i = 0; i < len; i++) {
    if (re_.lowerCase[a[i]] != re_.lowerCase[b[i]]) return false;
  }
  return true;
}

// One node going forward: true to go on with *node, false to backtrack.
bool Attempt::Forward(const RegexNode** pnode, int32_t* pp) {
  const RegexNode* node = *pnode;
  int32_t p = *pp;
  switch (node->kind) {
    case kNodeLineStart:
    case kNodeLineEnd:
    case kNodeSubjectStart:
    case kNodeSubjectEnd:
    case kNodeWordBoundary:
    case kNodeNotWordBoundary:
      if (!Assertion(node->kind, &p)) return false;
      break;
    case kNodeClass:
    case kNodeNotClass:
    case kNodeDot:
    case kNodeAny:
    case kNodeChar:
    case kNodeNotChar:
    case kNodeCharNoCase:
    case kNodeNotCharNoCase:
    case kNodeSet:
      if (p >= end_ || !Test(node->kind, node, s_[p])) return false;
      p++;
      break;
    case kNodeOpen:
      if (!EnterGroup(node, p)) return false;
      break;
    case kNodeClose:
      return LeaveGroup(pnode, pp);
    case kNodeBar:  // an alternative that matched: on after the group
      *pnode = node->indexNode->next;
      return true;
    case kNodeGroupLoop:
    case kNodeGroupLoopLazy:
      return EnterGroupLoop(pnode, p);
    case kNodeBackRef:
      if (!BackRef(node, &p)) return false;
      break;
    case kNodeBackRefLoop:
    case kNodeBackRefLoopLazy:
      if (!RefLoop(node, &p)) return false;
      break;
    case kNodeLookAhead:
    case kNodeNegLookAhead:
    case kNodeLookBehind:
    case kNodeNegLookBehind:
      return EnterLookAround(pnode, pp);
    case kNodeCommit:
      if (!PushMark(node, p)) return false;
      break;
    default:
      // The end node is handled by Run; no other kind is produced.
      if (!IsSingleLoop(node->kind) || !SingleLoop(node, &p)) return false;
      break;
  }
  *pp = p;
  *pnode = node->next;
  return true;
}

// Anchors and word boundaries: whether they hold at *p. A line end stands on
// a line break or the end of the range, and steps over the break.
bool Attempt::Assertion(int32_t kind, int32_t* pp) const {
  const uint8_t* s = s_;
  const int32_t p = *pp;
  switch (kind) {
    case kNodeLineStart:
      return p == 0 || s[p - 1] == '\r' || s[p - 1] == '\n';
    case kNodeLineEnd:
      if (p >= end_) return true;
      if (s[p] == '\r') {
        *pp = (p + 1 < end_ && s[p + 1] == '\n') ? p + 2 : p + 1;
        return true;
      }
      if (s[p] != '\n') return false;
      *pp = p + 1;
      return true;
    case kNodeSubjectStart:
      return p == 0;
    case kNodeSubjectEnd:
      return p == end_;
    default: {
      const bool before = p > 0 && (re_.charType[s[p - 1]] & kClassWord);
      const bool at = p < end_ && (re_.charType[s[p]] & kClassWord);
      return (before != at) == (kind == kNodeWordBoundary);
    }
  }
}

bool Attempt::BackRef(const RegexNode* node, int32_t* pp) const {
  const int32_t len = RefLength(node->value);
  if (len < 0 || !RefAt(node->value, len, *pp)) return false;
  *pp += len;
  return true;
}

// Single-item repeats: the required repetitions, then greedily as many more as
// the bound allows; one entry remembers where to give back or take one more.
bool Attempt::SingleLoop(const RegexNode* node, int32_t* pp) {
  const int32_t kind = ItemKind(node, re_.ignoreCase);
  int32_t p = *pp;
  const int32_t min = node->min;
  const int32_t max = node->max;
  if (min > 0) {
    if (end_ - p < min) return false;
    const int32_t q = Scan(kind, node, p, p + min);
    if (q < p + min) return false;
    p = q;
  }
  const int32_t mark = p;
  int32_t high = max < 0 ? -1 : max - min;
  if (!IsLazyLoop(node->kind) && high != 0) {
    const int32_t stop = (high < 0 || end_ - p < high) ? end_ : p + high;
    const int32_t q = Scan(kind, node, p, stop);
    if (high > 0) high -= q - p;
    p = q;
  }
  *pp = p;
  if (max == min) return true;
  return PushRepeat(node, p, mark, high);
}

bool Attempt::PushRepeat(const RegexNode* node, int32_t p, int32_t mark, int32_t high) {
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  e->type = node->kind;
  e->node = node;
  e->pos = p;
  e->mark = mark;
  e->high = high;
  return true;
}

// Back-reference repeats: the same with copies of a group's text.
bool Attempt::RefLoop(const RegexNode* node, int32_t* pp) {
  const int32_t g = node->value;
  const int32_t len = RefLength(g);
  // A group that took no part has no copies to give: only zero copies hold.
  if (len < 0) return node->min == 0;
  if (len == 0) return true;  // the copies hold at once, and no more are taken
  int32_t p = *pp;
  for (int32_t i = 0; i < node->min; i++) {
    if (!RefAt(g, len, p)) return false;
    p += len;
  }
  const int32_t mark = p;
  int32_t high = node->max < 0 ? -1 : node->max - node->min;
  if (!IsLazyLoop(node->kind)) {
    while (high != 0 && RefAt(g, len, p)) {
      p += len;
      if (high > 0) high--;
    }
  }
  *pp = p;
  if (node->max == node->min) return true;
  return PushRepeat(node, p, mark, high);
}

// A plain group's open: the capture's new pass, and its other alternatives.
bool Attempt::EnterGroup(const RegexNode* open, int32_t p) {
  if (Captures(open) && !OpenGroup(open, p)) return false;
  return PushAlternative(open, p);
}

// A close node, by the kind of the group it ends.
bool Attempt::LeaveGroup(const RegexNode** pnode, int32_t* pp) {
  const RegexNode* close = *pnode;
  const RegexNode* open = close->pair;
  switch (open->kind) {
    case kNodeOpen:
      if (Captures(open) && !CloseGroup(open, *pp)) return false;
      break;
    case kNodeGroupLoop:
    case kNodeGroupLoopLazy:
      return RepeatStep(pnode, *pp);
    default:
      if (!LeaveLookAround(open, pp)) return false;
      break;
  }
  *pnode = close->next;
  return true;
}

// Entering a repeated group.
bool Attempt::EnterGroupLoop(const RegexNode** pnode, int32_t p) {
  const RegexNode* open = *pnode;
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  e->type = open->kind;
  e->node = open;
  e->low = open->min;
  e->high = open->max;
  e->mark = e->pos = p;
  e->active = kActiveFirst;
  const bool captures = Captures(open);
  if (open->kind == kNodeGroupLoopLazy && open->min == 0) {
    // Lazy: nothing first. The alternatives come with the first repetition.
    if (captures && !UnsetGroup(open)) return false;
    *pnode = open->pair->next;
    return true;
  }
  if (captures && !OpenGroup(open, p)) return false;
  if (!PushAlternative(open, p)) return false;
  st_->depth++;
  *pnode = open->next;
  return true;
}

// The close of a repeated group: one repetition is complete.
bool Attempt::RepeatStep(const RegexNode** pnode, int32_t p) {
  const RegexNode* close = *pnode;
  const RegexNode* open = close->pair;
  StackSpot spot;
  int32_t above = 0;
  if (!Find(open->kind, open, &spot, &above)) return false;
  RegexStackEntry w = spot.page->entries[spot.i];
  const bool captures = Captures(open);

  if (open->kind == kNodeGroupLoop) {
    if (w.low > 0) w.low--;
    if (w.high > 0) w.high--;
    // A repetition that took nothing still counts toward the required ones;
    // once those are done it ends the loop, which would only repeat it.
    if (w.low == 0 && (w.high == 0 || p == w.mark)) return StopRepeat(pnode, p);
    if (captures && !CloseGroup(open, p)) return false;  // a pass is complete
    return RepeatAgain(&w, pnode, p);
  }
  if (w.low > 0) w.low--;
  if (w.low > 0) {
    if (w.high > 0) w.high--;
    if (captures && !CloseGroup(open, p)) return false;
    return RepeatAgain(&w, pnode, p);
  }
  if (w.high > 0) w.high--;
  if (!StopRepeat(pnode, p)) return false;
  if (w.high == 0) return true;
  w.active = p > w.mark ? 1 : 0;
  w.mark = w.pos = p;
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  *e = w;
  return true;
}

// Another repetition from p: a fresh copy of the loop's entry w on top.
inline bool Attempt::RepeatAgain(RegexStackEntry* w, const RegexNode** pnode, int32_t p) {
  const RegexNode* open = w->node;
  w->mark = w->pos = p;
  w->active = 1;
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  *e = *w;
  if (Captures(open) && !OpenGroup(open, p)) return false;
  if (!PushAlternative(open, p)) return false;
  *pnode = open->next;
  return true;
}

// The loop ends at p, at the close node *pnode.
inline bool Attempt::StopRepeat(const RegexNode** pnode, int32_t p) {
  const RegexNode* close = *pnode;
  const RegexNode* open = close->pair;
  if (Captures(open) && !CloseGroup(open, p)) return false;
  st_->depth--;
  *pnode = close->next;
  return true;
}

// A look-around's open: an entry that remembers where it began. A
// look-behind steps back by its content's length first; one that cannot
// step back so far fails if positive and holds at once if negative.
bool Attempt::EnterLookAround(const RegexNode** pnode, int32_t* pp) {
  const RegexNode* node = *pnode;
  int32_t p = *pp;
  const bool behind = node->kind == kNodeLookBehind || node->kind == kNodeNegLookBehind;
  if (behind && p < node->min) {
    if (node->kind == kNodeLookBehind) return false;
    *pnode = node->pair->next;
    return true;
  }
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  e->type = node->kind;
  e->node = node;
  e->pos = p;
  e->active = 1;
  if (behind) {
    p -= node->min;
  } else if (!PushAlternative(node, p)) {
    return false;
  }
  *pp = p;
  *pnode = node->next;
  return true;
}

// A look-around's content matched: true to go on after it at *p.
bool Attempt::LeaveLookAround(const RegexNode* open, int32_t* pp) {
  StackSpot spot;
  int32_t above = 0;
  switch (open->kind) {
    case kNodeLookAhead:
      return KeepSavesAbove(open, pp);
    case kNodeNegLookAhead:
      DropRestoring(open);
      return false;
    case kNodeLookBehind:
      if (!Find(open->kind, open, &spot, &above)) return false;
      *pp = spot.page->entries[spot.i].pos;  // resumes where it began
      return true;
    default:  // a negative look-behind: it fails, and its entry is spent
      if (Find(open->kind, open, &spot, &above)) spot.page->entries[spot.i].active = 0;
      return false;
  }
}

bool Attempt::PushMark(const RegexNode* node, int32_t p) {
  RegexStackEntry* e = Push();
  if (e == nullptr) return false;
  e->type = node->kind;
  e->node = node;
  e->pos = p;
  return true;
}

// Takes entries until one gives a way forward: 1 with *node and *p set, 0
// when the attempt fails, -1 when the match gives up.
int32_t Attempt::Backtrack(const RegexNode** pnode, int32_t* pp) {
  for (;;) {
    if (failed_) return GiveUp();
    if (st_->entries == 0) return 0;
    if (++st_->steps > CRegex::kMaxSteps) return GiveUp();
    RegexStackEntry* e = Top();
    Retry r;
    switch (e->type) {
      case kNodeOpen:
        Restore(*e);
        Pop();
        continue;
      case kNodeBar:
        r = RetryAlternative(e, pnode, pp);
        break;
      case kNodeGroupLoop:
        r = RetryGroupLoop(e, pnode, pp);
        break;
      case kNodeGroupLoopLazy:
        r = RetryLazyGroupLoop(e, pnode, pp);
        break;
      case kNodeLookAhead:
      case kNodeLookBehind:
        Pop();
        continue;
      case kNodeNegLookAhead:
      case kNodeNegLookBehind:
        r = RetryNegLookAround(pnode, pp);
        break;
      case kNodeCommit:
        return 0;
      case kNodeBackRefLoop:
      case kNodeBackRefLoopLazy:
        r = RetryRefLoop(e, pnode, pp);
        break;
      default:
        r = RetrySingleLoop(e, pnode, pp);
        break;
    }
    if (r == kResumed) return 1;
    if (r == kStuck) return GiveUp();
  }
}

// The group's next alternative, from where the group began.
Attempt::Retry Attempt::RetryAlternative(RegexStackEntry* e, const RegexNode** pnode,
                                         int32_t* pp) {
  const RegexNode* sep = e->node;
  *pp = e->pos;
  if (sep->valueNode != nullptr) {
    e->node = sep->valueNode;
  } else {
    Pop();
  }
  *pnode = sep->next;
  return kResumed;
}

// A greedy repeated group: once the required repetitions are done, it may
// stop where the repetition under way began.
Attempt::Retry Attempt::RetryGroupLoop(RegexStackEntry* e, const RegexNode** pnode,
                                       int32_t* pp) {
  if (e->low > 0 || e->active == 0) {
    if (e->low > 0) st_->depth--;
    Pop();
    return kSpent;
  }
  const bool first = e->active == kActiveFirst;
  const RegexNode* open = e->node;
  e->active = 0;
  *pp = e->pos;
  st_->depth--;
  if (first && Captures(open) && !UnsetGroup(open)) return kStuck;
  *pnode = open->pair->next;
  return kResumed;
}

// A lazy repeated group that stopped: it may take one more repetition.
Attempt::Retry Attempt::RetryLazyGroupLoop(RegexStackEntry* e, const RegexNode** pnode,
                                           int32_t* pp) {
  if (e->high == 0 || e->active == 0) {
    st_->depth--;
    Pop();
    return kSpent;
  }
  const RegexNode* open = e->node;
  const int32_t p = e->pos;
  e->active = 0;
  *pp = p;
  if (Captures(open) && !OpenGroup(open, p)) return kStuck;
  if (!PushAlternative(open, p)) return kStuck;
  st_->depth++;
  *pnode = open->next;
  return kResumed;
}

// A negative look-around whose content failed everywhere: it holds, and the
// match goes on after it from where it began.
Attempt::Retry Attempt::RetryNegLookAround(const RegexNode** pnode, int32_t* pp) {
  const RegexStackEntry e = *Top();
  Pop();
  if (e.active == 0) return kSpent;
  *pp = e.pos;
  *pnode = e.node->pair->next;
  return kResumed;
}

// A back-reference repeat: greedy ones give back one copy, lazy ones take
// one more.
Attempt::Retry Attempt::RetryRefLoop(RegexStackEntry* e, const RegexNode** pnode, int32_t* pp) {
  const int32_t len = RefLength(e->node->value);
  if (!IsLazyLoop(e->type)) {
    const int32_t p = e->pos - (len > 0 ? len : 1);
    if (len <= 0 || p < e->mark) {
      Pop();
      return kSpent;
    }
    e->pos = p;
  } else {
    if (e->high == 0 || len <= 0 || !RefAt(e->node->value, len, e->pos)) {
      Pop();
      return kSpent;
    }
    if (e->high > 0) e->high--;
    e->pos += len;
  }
  *pp = e->pos;
  *pnode = e->node->next;
  return kResumed;
}

// A single-item repeat: greedy ones give back one, lazy ones take one more.
Attempt::Retry Attempt::RetrySingleLoop(RegexStackEntry* e, const RegexNode** pnode,
                                        int32_t* pp) {
  const RegexNode* loop = e->node;
  if (!IsLazyLoop(e->type)) {
    const int32_t p = e->pos - 1;
    if (p < e->mark) {
      Pop();
      return kSpent;
    }
    e->pos = p;
  } else {
    const int32_t p = e->pos;
    if (e->high == 0 || p >= end_ || !Test(ItemKind(loop, re_.ignoreCase), loop, s_[p])) {
      Pop();
      return kSpent;
    }
    if (e->high > 0) e->high--;
    e->pos = p + 1;
  }
  *pp = e->pos;
  *pnode = loop->next;
  return kResumed;
}

int32_t Attempt::Run(int32_t position) {
  const RegexNode* node = &re_.nodes[0];
  int32_t p = position;
  for (;;) {
    if (++st_->steps > CRegex::kMaxSteps) return GiveUp();
    if (node->kind == kNodeEnd && p <= end_) return 1;
    if (p <= end_ && Forward(&node, &p)) continue;
    const int32_t r = Backtrack(&node, &p);
    if (r != 1) return r;
  }
}

}  // namespace

int32_t CRegex::Match(const char* text, RegexMatch* matches, int32_t* count,
                      int32_t* matchError) const {
  RegexMatchReport report;
  const int32_t found =
      Match(text, text != nullptr ? strlen(text) : 0, matches, count, &report);
  if (matchError != nullptr) *matchError = report.error;
  return found;
}

int32_t CRegex::Match(const char* text, size_t length, RegexMatch* matches, int32_t* count,
                      RegexMatchReport* report) const {
  RegexMatchReport ignored;
  RegexMatchReport& out = report != nullptr ? *report : ignored;
  out = RegexMatchReport();
  if (error != kRegexOk || nodes == nullptr || text == nullptr || matches == nullptr ||
      count == nullptr) {
    return 0;
  }
  const int32_t capacity = *count > 0 ? *count : 0;
  for (int32_t i = 0; i < capacity; i++) matches[i] = {-1, -1};
  if (length > 0x7ffffffe) {
    out.error = kRegexGaveUp;
    return 0;
  }
  RegexMatchState state;
  state.subject = text;
  state.capacity = capacity;
  const int32_t groups = capacity < brackets ? capacity : brackets;
  if (groups > 16) {
    state.pending = new (std::nothrow) int32_t[static_cast<size_t>(groups)];
    if (state.pending == nullptr) {
      out.error = kRegexGaveUp;
      return 0;
    }
  }
  const int32_t found = Search(&state, 0, static_cast<int32_t>(length), matches, count);
  FreeStackPages(&state);
  if (state.pending != state.pendingInline) delete[] state.pending;
  out.error = state.error;
  // The step that passed the budget was not taken.
  out.steps = state.steps < kMaxSteps ? state.steps : kMaxSteps;
  return found;
}

namespace {

// The next position from p on whose byte can begin a match, or end.
class FirstCharScan {
 public:
  FirstCharScan(const uint8_t* table, const uint8_t* s, int32_t end) : table_(table), s_(s), end_(end) {
    for (int32_t c = 0; c < 256; c++) {
      if (!table[c]) continue;
      if (n_ < 2) bytes_[n_] = static_cast<uint8_t>(c);
      n_++;
    }
  }

  int32_t Next(int32_t p) {
    if (n_ == 1) return Find(bytes_[0], p);
    if (n_ == 2) {
      if (next0_ < p) next0_ = Find(bytes_[0], p);
      if (next1_ < p) next1_ = Find(bytes_[1], p);
      return next0_ < next1_ ? next0_ : next1_;
    }
    while (p < end_ && !table_[s_[p]]) p++;
    return p;
  }

 private:
  int32_t Find(uint8_t c, int32_t p) const {
    if (p >= end_) return end_;
    const void* hit = memchr(s_ + p, c, static_cast<size_t>(end_ - p));
    return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - s_) : end_;
  }

  const uint8_t* table_;
  const uint8_t* s_;
  int32_t end_;
  int32_t n_ = 0;
  uint8_t bytes_[2] = {0, 0};
  int32_t next0_ = -1;
  int32_t next1_ = -1;
};

}  // namespace

int32_t CRegex::Search(RegexMatchState* state, int32_t start, int32_t end, RegexMatch* matches,
                       int32_t* count) const {
  TrimTail(state, &end);
  if (end < start) return 0;
  if (nodes[0].valueNode == nullptr && nodes[1].kind == kNodeSubjectStart) {
    return MatchHere(state, start, end, matches, count);
  }
  if (firstCharsValid) {
    FirstCharScan scan(firstChars, reinterpret_cast<const uint8_t*>(state->subject), end);
    int32_t p = start;
    for (;;) {
      p = scan.Next(p);
      if (MatchHere(state, p, end, matches, count)) return 1;
      if (state->error != 0) return 0;
      if (++p >= end) return 0;
    }
  }
  for (int32_t p = start; p < end || p == start; p++) {
    if (MatchHere(state, p, end, matches, count)) return 1;
    if (state->error != 0) return 0;
  }
  return 0;
}

void CRegex::TrimTail(RegexMatchState* state, int32_t* end) const {
  if (hasLookAhead || nodes[0].valueNode != nullptr) return;
  const RegexNode* last = nodes[0].pair->prev;
  while (last->kind == kNodeClose) {
    if (last->pair->kind != kNodeOpen || last->pair->valueNode != nullptr) return;
    last = last->prev;
  }
  int32_t kind = last->kind;
  if (IsSingleLoop(kind)) {
    if (GreedyForm(kind) == kNodeDotLoop || last->min < 1) return;
    kind = ItemKind(last, ignoreCase);
  } else if (!(kind == kNodeClass || kind == kNodeNotClass ||
               (kind >= kNodeChar && kind <= kNodeSet))) {
    return;
  }
  const uint8_t* s = reinterpret_cast<const uint8_t*>(state->subject);
  int32_t p = *end;
  while (p > 0) {
    const uint8_t c = s[p - 1];
    bool pass;
    switch (kind) {
      case kNodeClass: pass = (charType[c] & last->value) != 0; break;
      case kNodeNotClass: pass = (charType[c] & last->value) == 0; break;
      case kNodeChar: pass = c == last->value; break;
      case kNodeNotChar: pass = c != last->value; break;
      case kNodeCharNoCase: pass = lowerCase[c] == last->value; break;
      case kNodeNotCharNoCase: pass = lowerCase[c] != last->value; break;
      default: pass = last->valueSet->Has(c); break;
    }
    if (pass) break;
    p--;
  }
  *end = p;
}

int32_t CRegex::MatchHere(RegexMatchState* state, int32_t position, int32_t end,
                          RegexMatch* matches, int32_t* count) const {
  if (maxBackRef != 0 && state->capacity <= maxBackRef) {
    state->error = kRegexArrayTooSmall;
    return 0;
  }
  state->page = &state->firstPage;
  state->top = 0;
  state->entries = 0;
  state->depth = 0;
  state->error = 0;
  const int32_t groups = state->capacity < brackets ? state->capacity : brackets;
  *count = groups;
  for (int32_t i = 0; i < groups; i++) {
    matches[i] = {-1, -1};
    state->pending[i] = -1;
  }
  Attempt attempt(*this, state, matches, groups, end);
  return attempt.Run(position) == 1 ? 1 : 0;
}

void CRegex::FreeStackPages(RegexMatchState* state) {
  RegexStackPage* page = state->firstPage.next;
  while (page != nullptr) {
    RegexStackPage* next = page->next;
    delete page;
    page = next;
  }
  state->firstPage.next = nullptr;
  state->page = &state->firstPage;
  state->top = 0;
  state->entries = 0;
}
