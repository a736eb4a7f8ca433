// The VBScript parser; see VbsParser.h.
//
// A failure sets the error and unwinds with ParseFailure, caught in VbsParse:
// nothing half-built escapes, since every node is owned by its parent.
#include "scriptengines/vbscript/VbsParser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "scriptengines/vbscript/VbsLexer.h"

namespace {

// Thrown by Fail after the error has been filled in; it carries nothing itself.
struct ParseFailure {};
using Tk = VbsTokenKind;

// Error numbers of the descriptions the parser gives.
constexpr int32_t kErrExpected = 1025;  // all "Expected ..." texts share it
constexpr int32_t kErrInvalidExit = 1039;
constexpr int32_t kErrNameRedefined = 1041;
constexpr int32_t kErrSubParens = 1044;
constexpr int32_t kErrNesting = 1058;

// Binding strength of each binary operator read between two operands,
// indexed by VbsBinaryOp, lowest first. Not binds between And and the
// comparisons. "^" has no entry: it binds tighter than unary minus and is
// read with the operands (Negation), so the table ends before kPow.
constexpr int kCompareLevel = 6;
// Example: "1 + 2 * 3" reads 1, then "+" at level 8 calls BinaryFrom(9). That call takes "*" at
// level 11 and returns 2 * 3, so the result is 1 + (2 * 3).
constexpr int kPriority[] = {
    0, 1, 2, 3, 4,         // Imp Eqv Xor Or And
    6, 6, 6, 6, 6, 6, 6,   // = <> < > <= >= Is
    7,                     // &
    8, 8,                  // + -
    9,                     // Mod
    10,                    // integer division
    11, 11,                // * /
};
// Keeps the table in step with VbsBinaryOp: one entry for each operator that comes before kPow.
static_assert(sizeof kPriority / sizeof kPriority[0] == static_cast<size_t>(VbsBinaryOp::kPow));

// Must not be called with kNone or kPow, which have no entry. BinaryFrom calls it only after
// ruling out kNone, and BinaryOpOf never yields kPow.
int Priority(VbsBinaryOp op) { return kPriority[static_cast<int32_t>(op)]; }

// The binary operator that a token stands for between two operands; kNone
// for any other token, "^" included.
VbsBinaryOp BinaryOpOf(Tk kind) {
  // "^" maps to kNone, so BinaryFrom stops there and Negation reads it instead.
  switch (kind) {
    case Tk::kImp: return VbsBinaryOp::kImp;
    case Tk::kEqv: return VbsBinaryOp::kEqv;
    case Tk::kXor: return VbsBinaryOp::kXor;
    case Tk::kOr: return VbsBinaryOp::kOr;
    case Tk::kAnd: return VbsBinaryOp::kAnd;
    case Tk::kEq: return VbsBinaryOp::kEq;
    case Tk::kNe: return VbsBinaryOp::kNe;
    case Tk::kLt: return VbsBinaryOp::kLt;
    case Tk::kGt: return VbsBinaryOp::kGt;
    case Tk::kLe: return VbsBinaryOp::kLe;
    case Tk::kGe: return VbsBinaryOp::kGe;
    case Tk::kIs: return VbsBinaryOp::kIs;
    case Tk::kAmp: return VbsBinaryOp::kConcat;
    case Tk::kPlus: return VbsBinaryOp::kAdd;
    case Tk::kMinus: return VbsBinaryOp::kSub;
    case Tk::kMod: return VbsBinaryOp::kMod;
    case Tk::kBackslash: return VbsBinaryOp::kIntDiv;
    case Tk::kStar: return VbsBinaryOp::kMul;
    case Tk::kSlash: return VbsBinaryOp::kDiv;
    default: return VbsBinaryOp::kNone;
  }
}

class Parser {
 public:
  // Holds a reference to the tokens, which must outlive the parser and end with the kEos the lexer
  // adds.
  Parser(const std::vector<VbsToken>& toks, VbsSyntaxError* err) : toks_(toks), err_(err) {}

  // program_ is set before parsing, so Procedure and Option Explicit can write into the program
  // while statements are read.
  void Program(VbsProgram* program) {
    program_ = program;
    program->body = Block({});
    if (!Is(Tk::kEos)) Fail("Expected statement");
  }

 private:
  // Loop and procedure kinds an Exit may leave, innermost last.
  std::vector<VbsExitKind> exits_;

  // Counts nesting of statements and expressions together.
  class Nest {
   public:
    // Fail throws from inside the constructor, so the parse stops as soon as depth_ passes
    // kVbsMaxNesting.
    explicit Nest(Parser* p) : p_(p) {
      if (++p_->depth_ > kVbsMaxNesting) p_->Fail(kErrNesting, "Too many nested constructs");
    }
    ~Nest() { p_->depth_--; }

   private:
    Parser* p_;
  };

  // Past the last token Peek keeps answering the last one, the kEos, so lookahead never reads out
  // of range.
  const VbsToken& Peek(size_t ahead = 0) const {
    size_t at = pos_ + ahead;
    return at < toks_.size() ? toks_[at] : toks_.back();
  }
  const VbsToken& Take() {
    const VbsToken& t = Peek();
    // Take never moves past the kEos, so repeated calls at the end keep returning it.
    if (pos_ < toks_.size() - 1) pos_++;
    return t;
  }
  bool Is(Tk kind, size_t ahead = 0) const { return Peek(ahead).kind == kind; }
  bool TakeIf(Tk kind) {
    if (!Is(kind)) return false;
    Take();
    return true;
  }
  // A word that is a keyword only where the parser asks for it ("Step").
  bool IsName(std::string_view key) const { return Is(Tk::kName) && Peek().key == key; }
  bool TakeName(std::string_view key) {
    if (!IsName(key)) return false;
    Take();
    return true;
  }
  bool AtStatementEnd() const { return Is(Tk::kNewline) || Is(Tk::kColon) || Is(Tk::kEos); }

  // The error is reported at the current token, the one that could not be read.
  [[noreturn]] void Fail(int32_t number, const std::string& what) {
    err_->number = number;
    err_->description = what;
    err_->line = Peek().line;
    err_->column = Peek().column;
    throw ParseFailure{};
  }
  [[noreturn]] void Fail(const std::string& what) { Fail(kErrExpected, what); }

  // `shown` is the spelling used in the message, as in "Expected 'Then'".
  void Expect(Tk kind, const char* shown) {
    if (!TakeIf(kind)) Fail(std::string("Expected '") + shown + "'");
  }
  void ExpectName(std::string_view key, const char* shown) {
    if (!TakeName(key)) Fail(std::string("Expected '") + shown + "'");
  }
  void ExpectStatementEnd() {
    if (!AtStatementEnd()) Fail("Expected end of statement");
  }

  // A name that may be declared: not a reserved word.
  const VbsToken& Identifier() {
    // Reserved words have kinds of their own, so "Dim If" fails here.
    if (!Is(Tk::kName)) Fail("Expected identifier");
    return Take();
  }

  template <typename T>
  static void At(T* node, const VbsToken& t) {
    node->line = t.line;
    node->column = t.column;
  }

  // Statements up to (not including) a word of `stops` or the end of text.
  VbsBlock Block(std::initializer_list<Tk> stops) {
    // Block, LineStatements and Expression each count one level of nesting.
    Nest nest(this);
    VbsBlock block;
    for (;;) {
      while (Is(Tk::kNewline) || Is(Tk::kColon)) Take();
      if (Is(Tk::kEos)) return block;
      for (Tk stop : stops)
        if (Is(stop)) return block;
      // A Sub or Function, with or without Public or Private, is read only at the top level;
      // inside any construct, where stops is not empty, it is a syntax error. Public or Private
      // followed by anything else goes to Statement and fails there.
      if (Is(Tk::kSub) || Is(Tk::kFunction) ||
          ((Is(Tk::kPublic) || Is(Tk::kPrivate)) && (Is(Tk::kSub, 1) || Is(Tk::kFunction, 1)))) {
        if (stops.size() != 0) Fail(kVbsErrSyntax, "Syntax error");
        Procedure();
        continue;
      }
      // Each statement must end at a line end, a ':' or the end of the text.
      block.push_back(Statement());
      ExpectStatementEnd();
    }
  }

  std::unique_ptr<VbsStmt> Statement() {
    auto st = std::make_unique<VbsStmt>();
    // The statement's position is that of its first token.
    At(st.get(), Peek());
    switch (Peek().kind) {
      case Tk::kDim:
      case Tk::kReDim:
        st->kind = Take().kind == Tk::kDim ? VbsStmtKind::kDim : VbsStmtKind::kReDim;
        // Preserve is a name, not a reserved word, so it is recognised only here.
        if (st->kind == VbsStmtKind::kReDim) st->preserve = TakeName("preserve");
        Declarations(st.get());
        break;
      case Tk::kConst:
        Take();
        st->kind = VbsStmtKind::kConst;
        // Each constant needs "= value", as in "Const a = 1, b = 2".
        do {
          VbsDecl d = Declaration();
          Expect(Tk::kEq, "=");
          d.value = Expression();
          st->decls.push_back(std::move(d));
        } while (TakeIf(Tk::kComma));
        break;
      case Tk::kSet:
        Take();
        st->kind = VbsStmtKind::kSet;
        st->target = Target();
        Expect(Tk::kEq, "=");
        st->value = Expression();
        break;
      case Tk::kCall:
        Take();
        st->kind = VbsStmtKind::kCall;
        st->target = Target();
        break;
      case Tk::kIf:
        If(st.get());
        break;
      case Tk::kSelect:
        Select(st.get());
        break;
      case Tk::kFor:
        For(st.get());
        break;
      case Tk::kDo:
        Do(st.get());
        break;
      case Tk::kWhile:
        Take();
        st->kind = VbsStmtKind::kWhile;
        st->value = Expression();
        // While pushes no Exit kind, so an Exit inside it must leave an enclosing For, Do or
        // procedure. Loop has checked that Wend is next, and Take consumes it.
        Loop(st.get(), std::nullopt, Tk::kWend, "Wend");
        Take();
        break;
      case Tk::kExit:
        Exit(st.get());
        break;
      case Tk::kOn:
        Take();
        ExpectName("error", "Error");
        // Only "On Error Resume Next" and "On Error GoTo 0" are accepted, and GoTo must be
        // followed by the integer 0.
        if (TakeName("resume")) {
          Expect(Tk::kNext, "Next");
          st->kind = VbsStmtKind::kOnErrorResume;
        } else {
          Expect(Tk::kGoTo, "GoTo");
          if (!Is(Tk::kInteger) || Peek().integer != 0) Fail("Expected '0'");
          Take();
          st->kind = VbsStmtKind::kOnErrorGoto0;
        }
        break;
      case Tk::kOption:
        Take();
        ExpectName("explicit", "Explicit");
        st->kind = VbsStmtKind::kOptionExplicit;
        program_->optionExplicit = true;
        break;
      case Tk::kName:
        // Any other statement that starts with a name is an assignment or a call.
        AssignOrCall(st.get());
        break;
      default:
        // A reserved word that cannot start a statement, such as a stray Else or Loop, fails here.
        Fail("Expected statement");
    }
    return st;
  }

  VbsDecl Declaration() {
    VbsDecl d;
    const VbsToken& t = Identifier();
    At(&d, t);
    d.name = t.name;
    d.key = t.key;
    return d;
  }

  void Declarations(VbsStmt* st) {
    do {
      VbsDecl d = Declaration();
      // "Dim a(10)" gives a bound, while "Dim a()" marks an array with no bound. Only one bound
      // expression is read.
      if (TakeIf(Tk::kLParen)) {
        d.isArray = true;
        if (!Is(Tk::kRParen)) d.bound = Expression();
        Expect(Tk::kRParen, ")");
      }
      // ReDim must give a bound, so "ReDim a" and "ReDim a()" both fail.
      if (st->kind == VbsStmtKind::kReDim && !d.bound) Fail("Expected '('");
      st->decls.push_back(std::move(d));
    } while (TakeIf(Tk::kComma));
  }

  // A name followed by any chain of ".member" and "(arguments)".
  VbsExprPtr Target() {
    const VbsToken& t = Identifier();
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), t);
    e->kind = VbsExprKind::kName;
    e->name = t.name;
    e->key = t.key;
    return Postfix(std::move(e));
  }

  // Example: "o.m(1).n" builds Member(Call(Member(o, m), [1]), n), and Hold checks each new node.
  VbsExprPtr Postfix(VbsExprPtr e) {
    for (;;) {
      if (Is(Tk::kDot)) {
        Take();
        const VbsToken& t = Peek();  // a word after "." is a name, reserved or not
        if (t.kind != Tk::kName) Fail("Expected identifier");
        Take();
        auto m = std::make_unique<VbsExpr>();
        At(m.get(), t);
        m->kind = VbsExprKind::kMember;
        m->name = t.name;
        m->key = t.key;
        m->left = std::move(e);
        e = Hold(std::move(m));
      } else if (Is(Tk::kLParen)) {
        // `open` is this call's "(". Nested calls inside the arguments overwrite lastCallOpen_, so
        // it is set only after the closing ")". It therefore ends up marking the last call of the
        // chain, not one inside its arguments.
        size_t open = pos_;
        auto c = std::make_unique<VbsExpr>();
        At(c.get(), Take());
        c->kind = VbsExprKind::kCall;
        c->left = std::move(e);
        if (!Is(Tk::kRParen)) {
          do c->args.push_back(Expression());
          while (TakeIf(Tk::kComma));
        }
        Expect(Tk::kRParen, ")");
        lastCallOpen_ = open;
        e = Hold(std::move(c));
      } else {
        return e;
      }
    }
  }

  // Sets the height of a new inner node from its children. Long operator or
  // member chains build tall trees without nesting, and the interpreter
  // walks the tree recursively, so the height is capped as well.
  VbsExprPtr Hold(VbsExprPtr e) {
    // The height is one more than the tallest child, so it follows the depth of the tree whether
    // or not that depth came from nested constructs.
    int32_t h = 0;
    if (e->left) h = e->left->height;
    if (e->right) h = std::max(h, e->right->height);
    for (const VbsExprPtr& a : e->args) h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > kVbsMaxHeight) Fail(kErrNesting, "Too many nested constructs");
    return e;
  }

  // The Paren node takes the inner expression's position.
  VbsExprPtr Parenthesized(VbsExprPtr inner) {
    auto p = std::make_unique<VbsExpr>();
    p->kind = VbsExprKind::kParen;
    p->line = inner->line;
    p->column = inner->column;
    p->left = std::move(inner);
    return Hold(std::move(p));
  }

  // "x = 1", "f a, b", "f(a)" (a value in parentheses), "o.m", "f (a) & b, c".
  void AssignOrCall(VbsStmt* st) {
    VbsExprPtr target = Target();
    // "a(1) = 2" and "o.p = 3" are assignments too, since Target reads the whole chain before "=".
    if (TakeIf(Tk::kEq)) {
      st->kind = VbsStmtKind::kAssign;
      st->target = std::move(target);
      st->value = Expression();
      return;
    }
    st->kind = VbsStmtKind::kCall;
    // With nothing after the target, or Else in a one-line If, the target is the whole call.
    // "f(a)" keeps its single argument, now marked as parenthesized, while "f(a, b)" is refused.
    if (AtStatementEnd() || Is(Tk::kElse)) {
      if (target->kind == VbsExprKind::kCall) {
        if (target->args.size() > 1) Fail(kErrSubParens, "Cannot use parentheses when calling a Sub");
        if (target->args.size() == 1) target->args[0] = Parenthesized(std::move(target->args[0]));
      }
      st->target = std::move(target);
      return;
    }
    auto call = std::make_unique<VbsExpr>();
    call->kind = VbsExprKind::kCall;
    call->line = target->line;
    call->column = target->column;
    // Example: "f (a) & b, c" first reads f(a) as the target. Returning to the "(" then yields the
    // arguments "(a) & b" and "c".
    if (target->kind == VbsExprKind::kCall) {
      // "f (a) & b": the parentheses open the first argument; read the
      // arguments again from there.
      pos_ = lastCallOpen_;
      // The callee is kept, and the argument list read before is dropped.
      call->left = std::move(target->left);
    } else {
      // In "f a, b" a plain name or member chain is the callee.
      call->left = std::move(target);
    }
    do call->args.push_back(Expression());
    while (TakeIf(Tk::kComma));
    st->target = Hold(std::move(call));
  }

  // Block-form and one-line If.
  void If(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kIf;
    VbsBranch first;
    first.condition = Expression();
    Expect(Tk::kThen, "Then");
    // Any token on the same line after Then makes this a one-line If.
    if (!AtStatementEnd()) {
      OneLineIf(st, std::move(first));
      return;
    }
    first.body = Block({Tk::kElseIf, Tk::kElse, Tk::kEnd});
    st->branches.push_back(std::move(first));
    while (Is(Tk::kElseIf)) {
      Take();
      VbsBranch b;
      b.condition = Expression();
      Expect(Tk::kThen, "Then");
      b.body = Block({Tk::kElseIf, Tk::kElse, Tk::kEnd});
      st->branches.push_back(std::move(b));
    }
    if (TakeIf(Tk::kElse)) {
      st->hasElse = true;
      st->elseBlock = Block({Tk::kEnd});
    }
    // End must be followed by If; an End of another kind here is reported as Expected 'End If'.
    if (!Is(Tk::kEnd) || !Is(Tk::kIf, 1)) Fail("Expected 'End If'");
    Take();
    Take();
  }

  // "If c Then a : b Else d : e [End If]", all on one line.
  void OneLineIf(VbsStmt* st, VbsBranch first) {
    first.body = LineStatements();
    st->branches.push_back(std::move(first));
    if (TakeIf(Tk::kElse)) {
      st->hasElse = true;
      st->elseBlock = LineStatements();
    }
  }

  // Reads statements up to the line end, the end of text or Else, with ':' between them, so
  // OneLineIf can go on to read its Else part.
  VbsBlock LineStatements() {
    Nest nest(this);
    VbsBlock block;
    for (;;) {
      while (Is(Tk::kColon)) Take();
      if (Is(Tk::kNewline) || Is(Tk::kEos) || Is(Tk::kElse)) return block;
      block.push_back(Statement());
    }
  }

  void Select(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kSelect;
    Expect(Tk::kCase, "Case");
    st->value = Expression();
    ExpectStatementEnd();
    for (;;) {
      while (Is(Tk::kNewline) || Is(Tk::kColon)) Take();
      if (!TakeIf(Tk::kCase)) break;
      // Case Else ends the list of cases. A Case after it stops the Else block and then fails as
      // Expected 'End Select'.
      if (TakeIf(Tk::kElse)) {
        st->hasElse = true;
        st->elseBlock = Block({Tk::kEnd, Tk::kCase});
        break;
      }
      VbsBranch b;
      // Each Case holds one or more expressions separated by commas.
      do b.cases.push_back(Expression());
      while (TakeIf(Tk::kComma));
      b.body = Block({Tk::kEnd, Tk::kCase});
      st->branches.push_back(std::move(b));
    }
    if (!Is(Tk::kEnd) || !Is(Tk::kSelect, 1)) Fail("Expected 'End Select'");
    Take();
    Take();
  }

  // A loop body up to `closer`, with Exit `exit` allowed inside it when given.
  void Loop(VbsStmt* st, std::optional<VbsExitKind> exit, Tk closer, const char* shown) {
    // The loop header must end its statement before the body begins.
    ExpectStatementEnd();
    // The Exit kind is pushed only while the body is read and popped before the closer is checked.
    if (exit) exits_.push_back(*exit);
    st->body = Block({closer});
    if (exit) exits_.pop_back();
    // Block stops only at the closer or the end of the text, so only the end of the text fails
    // here. The caller consumes the closer.
    if (!Is(closer)) Fail(std::string("Expected '") + shown + "'");
  }

  void For(VbsStmt* st) {
    Take();
    if (TakeIf(Tk::kEach)) {
      st->kind = VbsStmtKind::kForEach;
      // Only the folded key of the loop variable is kept.
      st->var = Identifier().key;
      Expect(Tk::kIn, "In");
      st->value = Expression();
    } else {
      st->kind = VbsStmtKind::kFor;
      st->var = Identifier().key;
      Expect(Tk::kEq, "=");
      st->value = Expression();
      Expect(Tk::kTo, "To");
      st->limit = Expression();
      // Step is a name, recognised only here.
      if (TakeName("step")) st->step = Expression();
    }
    Loop(st, VbsExitKind::kFor, Tk::kNext, "Next");
    Take();
    // "Next i": any word but Else and End is taken for the loop's name.
    Tk after = Peek().kind;
    // Else and End are left for the statement around the loop, and any other reserved word fails
    // in Identifier. The name after Next is read but not compared with the loop variable.
    if ((after == Tk::kName || VbsIsReserved(after)) && after != Tk::kElse && after != Tk::kEnd)
      Identifier();
  }

  void Do(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kDo;
    if (Is(Tk::kWhile) || Is(Tk::kUntil)) {
      st->testFirst = true;
      st->until = Take().kind == Tk::kUntil;
      st->value = Expression();
    }
    Loop(st, VbsExitKind::kDo, Tk::kLoop, "Loop");
    Take();
    if (Is(Tk::kWhile) || Is(Tk::kUntil)) {
      // A condition at both ends, as in "Do While a ... Loop Until b", is refused.
      if (st->testFirst) Fail("Expected end of statement");
      st->until = Take().kind == Tk::kUntil;
      st->value = Expression();
    }
  }

  void Exit(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kExit;
    switch (Peek().kind) {
      case Tk::kFor: st->exitKind = VbsExitKind::kFor; break;
      case Tk::kDo: st->exitKind = VbsExitKind::kDo; break;
      case Tk::kSub: st->exitKind = VbsExitKind::kSub; break;
      case Tk::kFunction: st->exitKind = VbsExitKind::kFunction; break;
      default: Fail(kErrInvalidExit, "Invalid 'exit' statement");
    }
    // Any enclosing kind will do, not only the innermost, so "Exit For" inside a Do inside a For
    // is accepted. At the top level exits_ is empty, so every Exit fails there.
    if (std::find(exits_.begin(), exits_.end(), st->exitKind) == exits_.end())
      Fail(kErrInvalidExit, "Invalid 'exit' statement");
    Take();
  }

  void Procedure() {
    if (Is(Tk::kPublic) || Is(Tk::kPrivate)) Take();
    auto proc = std::make_unique<VbsProc>();
    proc->isFunction = Take().kind == Tk::kFunction;
    // Checked before Identifier consumes the name, so the error points at it. Only procedures read
    // earlier are compared.
    for (const auto& p : program_->procs)
      if (IsName(p->key)) Fail(kErrNameRedefined, "Name redefined");
    const VbsToken& t = Identifier();
    At(proc.get(), t);
    proc->name = t.name;
    proc->key = t.key;
    if (TakeIf(Tk::kLParen)) {
      if (!Is(Tk::kRParen)) {
        do {
          VbsParam param;
          if (TakeIf(Tk::kByVal)) param.byVal = true;
          else TakeIf(Tk::kByRef);
          // Parameter names must differ from one another within the procedure.
          for (const VbsParam& other : proc->params)
            if (IsName(other.key)) Fail(kErrNameRedefined, "Name redefined");
          const VbsToken& n = Identifier();
          param.name = n.name;
          param.key = n.key;
          // "a()" marks an array parameter; the parentheses are accepted but not recorded.
          if (TakeIf(Tk::kLParen)) Expect(Tk::kRParen, ")");
          proc->params.push_back(std::move(param));
        } while (TakeIf(Tk::kComma));
      }
      Expect(Tk::kRParen, ")");
    }
    ExpectStatementEnd();
    // Replaces the stack with the procedure's own kind, so Exit Sub is allowed only in a Sub and
    // Exit Function only in a Function.
    exits_.assign(1, proc->isFunction ? VbsExitKind::kFunction : VbsExitKind::kSub);
    // Stops at any End. Nested constructs consume their own End lines, so the End reached here
    // must match the procedure, as checked below.
    proc->body = Block({Tk::kEnd});
    exits_.clear();
    if (!Is(Tk::kEnd) || !Is(proc->isFunction ? Tk::kFunction : Tk::kSub, 1))
      Fail(proc->isFunction ? "Expected 'End Function'" : "Expected 'End Sub'");
    Take();
    Take();
    ExpectStatementEnd();
    // Added only after its body, so a procedure appears in procs once it is complete.
    program_->procs.push_back(std::move(proc));
  }

  // Expressions: precedence climbing over the binary operators, so that
  // each nested parenthesis costs a few frames, not one per level.
  VbsExprPtr Expression() {
    Nest nest(this);
    return BinaryFrom(0);
  }

  // Operators of at least `minLevel`, left-associative.
  VbsExprPtr BinaryFrom(int minLevel) {
    VbsExprPtr left;
    if (Is(Tk::kNot)) {
      Nest nest(this);
      const VbsToken& at = Take();
      // Not reads its operand from the comparison level, so "Not a = b" is Not (a = b) and "Not a
      // And b" is (Not a) And b.
      left = Unary(VbsUnaryOp::kNot, BinaryFrom(kCompareLevel), at);
    } else {
      left = Negation();
    }
    for (;;) {
      VbsBinaryOp op = BinaryOpOf(Peek().kind);
      // Stops at any token that is not an operator, or whose level is below minLevel, and hands it
      // back to the caller that owns the lower level.
      if (op == VbsBinaryOp::kNone || Priority(op) < minLevel) return left;
      const VbsToken& at = Take();
      // The right side starts one level higher, which makes equal levels left-associative: "a - b
      // - c" is (a - b) - c.
      left = Binary(op, std::move(left), BinaryFrom(Priority(op) + 1), at);
    }
  }

  VbsExprPtr Binary(VbsBinaryOp op, VbsExprPtr l, VbsExprPtr r, const VbsToken& at) {
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), at);
    e->kind = VbsExprKind::kBinary;
    e->binaryOp = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return Hold(std::move(e));
  }

  VbsExprPtr Unary(VbsUnaryOp op, VbsExprPtr operand, const VbsToken& at) {
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), at);
    e->kind = VbsExprKind::kUnary;
    e->unaryOp = op;
    e->left = std::move(operand);
    return Hold(std::move(e));
  }

  // Unary minus binds looser than "^": -2 ^ 2 is -4.
  VbsExprPtr Negation() {
    // Unary plus is dropped, and each minus adds a Neg node, so "--x" gives two of them.
    if (Is(Tk::kMinus) || Is(Tk::kPlus)) {
      Nest nest(this);
      const VbsToken& at = Take();
      VbsExprPtr operand = Negation();
      return at.kind == Tk::kMinus ? Unary(VbsUnaryOp::kNeg, std::move(operand), at)
                                   : std::move(operand);
    }
    VbsExprPtr left = Primary();
    // "^" is left-associative: "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2.
    while (Is(Tk::kCaret)) {
      const VbsToken& at = Take();
      VbsExprPtr right;
      // A sign may follow "^", so "2 ^ -1" is 2 ^ (-1).
      if (Is(Tk::kMinus) || Is(Tk::kPlus)) {
        right = Negation();
      } else {
        right = Primary();
      }
      left = Binary(VbsBinaryOp::kPow, std::move(left), std::move(right), at);
    }
    return left;
  }

  VbsExprPtr Primary() {
    const VbsToken& t = Peek();
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), t);
    switch (t.kind) {
      case Tk::kInteger:
        e->kind = VbsExprKind::kInteger;
        e->integer = Take().integer;
        return e;
      case Tk::kDouble:
        e->kind = VbsExprKind::kDouble;
        e->number = Take().number;
        return e;
      case Tk::kString:
        e->kind = VbsExprKind::kString;
        e->text = Take().text;
        return e;
      case Tk::kLParen:
        Take();
        // A parenthesized expression gets a Paren node of its own around the inner expression.
        e = Parenthesized(Expression());
        Expect(Tk::kRParen, ")");
        return e;
      case Tk::kTrue:
      case Tk::kFalse:
        e->kind = VbsExprKind::kBool;
        // True is stored as 1 and False as 0 in `integer`.
        e->integer = Take().kind == Tk::kTrue;
        return e;
      case Tk::kEmpty:
      case Tk::kNull:
      case Tk::kNothing:
        e->kind = t.kind == Tk::kEmpty  ? VbsExprKind::kEmpty
                  : t.kind == Tk::kNull ? VbsExprKind::kNull
                                        : VbsExprKind::kNothing;
        Take();
        return e;
      case Tk::kName:
        // A name in an expression brings its whole chain of members and calls.
        return Target();
      default:
        break;
    }
    // Any other token where a value is needed, such as ")" or an operator, fails here.
    Fail("Expected expression");
  }

  const std::vector<VbsToken>& toks_;
  VbsSyntaxError* err_;
  VbsProgram* program_ = nullptr;
  size_t pos_ = 0;
  size_t lastCallOpen_ = 0;  // the token of the latest "(" of a call
  int32_t depth_ = 0;
};

}  // namespace

// Lexer errors come back as the lexer set them. Parse errors come back through ParseFailure after
// Fail has filled `error`.
bool VbsParse(std::u16string_view source, VbsProgram* program, VbsSyntaxError* error) {
  // `tokens` lives in this frame and outlives the Parser that refers to it.
  std::vector<VbsToken> tokens;
  if (!VbsTokenize(source, &tokens, error)) return false;
  try {
    Parser(tokens, error).Program(program);
  } catch (const ParseFailure&) {
    return false;
  }
  return true;
}
