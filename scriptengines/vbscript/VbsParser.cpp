// The VBScript parser; see VbsParser.h.
//
// A failure sets the error and unwinds with ParseFailure, caught in VbsParse:
// nothing half-built escapes, since every node is owned by its parent.
#include "scriptengines/vbscript/VbsParser.h"

#include <algorithm>
#include <set>

#include "scriptengines/vbscript/VbsLexer.h"

namespace {

struct ParseFailure {};

// Error numbers of the descriptions the parser gives.
constexpr int32_t kErrSyntax = 1002;
constexpr int32_t kErrExpected = 1025;  // all "Expected ..." texts share it
constexpr int32_t kErrInvalidExit = 1039;
constexpr int32_t kErrNameRedefined = 1041;
constexpr int32_t kErrSubParens = 1044;
constexpr int32_t kErrNesting = 1058;

const std::set<std::string>& ReservedWords() {
  static const std::set<std::string> words = {
      "and", "byref", "byval", "call", "case", "class", "const", "dim", "do", "each", "else",
      "elseif", "empty", "end", "eqv", "exit", "false", "for", "function", "goto", "if", "imp",
      "in", "is", "let", "loop", "mod", "new", "next", "not", "nothing", "null", "on", "option",
      "or", "private", "public", "redim", "select", "set", "sub", "then", "to", "true", "until",
      "wend", "while", "with", "xor"};
  return words;
}

class Parser {
 public:
  Parser(const std::vector<VbsToken>& toks, VbsSyntaxError* err) : toks_(toks), err_(err) {}

  void Program(VbsProgram* program) {
    program_ = program;
    program->body = Block({});
    if (Peek().kind != VbsTokenKind::kEnd) Fail("Expected statement");
  }

 private:
  // Loop and procedure kinds an Exit may leave, innermost last.
  std::vector<std::string> exits_;

  // Counts nesting of statements and expressions together.
  class Nest {
   public:
    explicit Nest(Parser* p) : p_(p) {
      if (++p_->depth_ > kVbsMaxNesting) p_->Fail(kErrNesting, "Too many nested constructs");
    }
    ~Nest() { p_->depth_--; }

   private:
    Parser* p_;
  };

  const VbsToken& Peek(size_t ahead = 0) const {
    size_t at = pos_ + ahead;
    return at < toks_.size() ? toks_[at] : toks_.back();
  }
  const VbsToken& Take() {
    const VbsToken& t = Peek();
    if (pos_ < toks_.size() - 1) pos_++;
    return t;
  }
  bool IsWord(const char* word, size_t ahead = 0) const {
    const VbsToken& t = Peek(ahead);
    return t.kind == VbsTokenKind::kName && t.key == word;
  }
  bool IsSymbol(const char* sym) const {
    return Peek().kind == VbsTokenKind::kSymbol && Peek().key == sym;
  }
  bool TakeWord(const char* word) {
    if (!IsWord(word)) return false;
    Take();
    return true;
  }
  bool TakeSymbol(const char* sym) {
    if (!IsSymbol(sym)) return false;
    Take();
    return true;
  }
  bool AtStatementEnd() const {
    VbsTokenKind k = Peek().kind;
    return k == VbsTokenKind::kNewline || k == VbsTokenKind::kColon || k == VbsTokenKind::kEnd;
  }

  [[noreturn]] void Fail(int32_t number, const std::string& what) {
    err_->number = number;
    err_->description = what;
    err_->line = Peek().line;
    err_->column = Peek().column;
    throw ParseFailure{};
  }
  [[noreturn]] void Fail(const std::string& what) { Fail(kErrExpected, what); }

  void ExpectWord(const char* word, const char* shown) {
    if (!TakeWord(word)) Fail(std::string("Expected '") + shown + "'");
  }
  void ExpectSymbol(const char* sym) {
    if (!TakeSymbol(sym)) Fail(std::string("Expected '") + sym + "'");
  }
  void ExpectStatementEnd() {
    if (!AtStatementEnd()) Fail("Expected end of statement");
  }

  // A name that may be declared: not a reserved word.
  const VbsToken& Identifier() {
    const VbsToken& t = Peek();
    if (t.kind != VbsTokenKind::kName || ReservedWords().count(t.key)) Fail("Expected identifier");
    return Take();
  }

  template <typename T>
  static void At(T* node, const VbsToken& t) {
    node->line = t.line;
    node->column = t.column;
  }

  // Statements up to (not including) a word of `stops` or the end of text.
  VbsBlock Block(std::initializer_list<const char*> stops) {
    Nest nest(this);
    VbsBlock block;
    for (;;) {
      while (Peek().kind == VbsTokenKind::kNewline || Peek().kind == VbsTokenKind::kColon) Take();
      if (Peek().kind == VbsTokenKind::kEnd) return block;
      for (const char* stop : stops)
        if (IsWord(stop)) return block;
      if (IsWord("sub") || IsWord("function") ||
          ((IsWord("public") || IsWord("private")) && (IsWord("sub", 1) || IsWord("function", 1)))) {
        if (stops.size() != 0) Fail(kErrSyntax, "Syntax error");
        Procedure();
        continue;
      }
      block.push_back(Statement());
      ExpectStatementEnd();
    }
  }

  std::unique_ptr<VbsStmt> Statement() {
    auto st = std::make_unique<VbsStmt>();
    const VbsToken& first = Peek();
    At(st.get(), first);
    if (first.kind != VbsTokenKind::kName) Fail("Expected statement");
    const std::string& w = first.key;
    if (w == "dim" || w == "redim") {
      Take();
      st->kind = w == "dim" ? VbsStmtKind::kDim : VbsStmtKind::kReDim;
      if (st->kind == VbsStmtKind::kReDim) st->preserve = TakeWord("preserve");
      Declarations(st.get());
    } else if (w == "const") {
      Take();
      st->kind = VbsStmtKind::kConst;
      do {
        VbsDecl d = Declaration();
        ExpectSymbol("=");
        d.value = Expression();
        st->decls.push_back(std::move(d));
      } while (TakeSymbol(","));
    } else if (w == "set") {
      Take();
      st->kind = VbsStmtKind::kSet;
      st->target = Target();
      ExpectSymbol("=");
      st->value = Expression();
    } else if (w == "call") {
      Take();
      st->kind = VbsStmtKind::kCall;
      st->target = Target();
    } else if (w == "if") {
      If(st.get());
    } else if (w == "select") {
      Select(st.get());
    } else if (w == "for") {
      For(st.get());
    } else if (w == "do") {
      Do(st.get());
    } else if (w == "while") {
      Take();
      st->kind = VbsStmtKind::kWhile;
      st->value = Expression();
      Loop(st.get(), "while", "wend", "Wend");
      Take();
    } else if (w == "exit") {
      Exit(st.get());
    } else if (w == "on") {
      Take();
      ExpectWord("error", "Error");
      if (TakeWord("resume")) {
        ExpectWord("next", "Next");
        st->kind = VbsStmtKind::kOnErrorResume;
      } else {
        ExpectWord("goto", "GoTo");
        if (Peek().kind != VbsTokenKind::kInteger || Peek().integer != 0) Fail("Expected '0'");
        Take();
        st->kind = VbsStmtKind::kOnErrorGoto0;
      }
    } else if (w == "option") {
      Take();
      ExpectWord("explicit", "Explicit");
      st->kind = VbsStmtKind::kOptionExplicit;
      program_->optionExplicit = true;
    } else if (ReservedWords().count(w)) {
      Fail("Expected statement");
    } else {
      AssignOrCall(st.get());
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
      if (TakeSymbol("(")) {
        d.isArray = true;
        if (!IsSymbol(")")) d.bound = Expression();
        ExpectSymbol(")");
      }
      if (st->kind == VbsStmtKind::kReDim && !d.bound) Fail("Expected '('");
      st->decls.push_back(std::move(d));
    } while (TakeSymbol(","));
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

  VbsExprPtr Postfix(VbsExprPtr e) {
    for (;;) {
      if (IsSymbol(".")) {
        Take();
        const VbsToken& t = Peek();
        if (t.kind != VbsTokenKind::kName) Fail("Expected identifier");
        Take();
        auto m = std::make_unique<VbsExpr>();
        At(m.get(), t);
        m->kind = VbsExprKind::kMember;
        m->name = t.name;
        m->key = t.key;
        m->left = std::move(e);
        e = Hold(std::move(m));
      } else if (IsSymbol("(")) {
        size_t open = pos_;
        auto c = std::make_unique<VbsExpr>();
        At(c.get(), Take());
        c->kind = VbsExprKind::kCall;
        c->left = std::move(e);
        if (!IsSymbol(")")) {
          do c->args.push_back(Expression());
          while (TakeSymbol(","));
        }
        ExpectSymbol(")");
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
    int32_t h = 0;
    if (e->left) h = e->left->height;
    if (e->right) h = std::max(h, e->right->height);
    for (const VbsExprPtr& a : e->args) h = std::max(h, a->height);
    e->height = h + 1;
    if (e->height > kVbsMaxHeight) Fail(kErrNesting, "Too many nested constructs");
    return e;
  }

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
    if (TakeSymbol("=")) {
      st->kind = VbsStmtKind::kAssign;
      st->target = std::move(target);
      st->value = Expression();
      return;
    }
    st->kind = VbsStmtKind::kCall;
    if (AtStatementEnd() || IsWord("else")) {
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
    if (target->kind == VbsExprKind::kCall) {
      // "f (a) & b": the parentheses open the first argument; read the
      // arguments again from there.
      pos_ = lastCallOpen_;
      call->left = std::move(target->left);
    } else {
      call->left = std::move(target);
    }
    do call->args.push_back(Expression());
    while (TakeSymbol(","));
    st->target = Hold(std::move(call));
  }

  // Block-form and one-line If.
  void If(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kIf;
    VbsBranch first;
    first.condition = Expression();
    ExpectWord("then", "Then");
    if (!AtStatementEnd()) {
      OneLineIf(st, std::move(first));
      return;
    }
    first.body = Block({"elseif", "else", "end"});
    st->branches.push_back(std::move(first));
    while (IsWord("elseif")) {
      Take();
      VbsBranch b;
      b.condition = Expression();
      ExpectWord("then", "Then");
      b.body = Block({"elseif", "else", "end"});
      st->branches.push_back(std::move(b));
    }
    if (TakeWord("else")) {
      st->hasElse = true;
      st->elseBlock = Block({"end"});
    }
    if (!IsWord("end") || !IsWord("if", 1)) Fail("Expected 'End If'");
    Take();
    Take();
  }

  // "If c Then a : b Else d : e [End If]", all on one line.
  void OneLineIf(VbsStmt* st, VbsBranch first) {
    first.body = LineStatements();
    st->branches.push_back(std::move(first));
    if (TakeWord("else")) {
      st->hasElse = true;
      st->elseBlock = LineStatements();
    }
  }

  VbsBlock LineStatements() {
    Nest nest(this);
    VbsBlock block;
    for (;;) {
      while (Peek().kind == VbsTokenKind::kColon) Take();
      if (Peek().kind == VbsTokenKind::kNewline || Peek().kind == VbsTokenKind::kEnd ||
          IsWord("else"))
        return block;
      block.push_back(Statement());
    }
  }

  void Select(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kSelect;
    ExpectWord("case", "Case");
    st->value = Expression();
    ExpectStatementEnd();
    for (;;) {
      while (Peek().kind == VbsTokenKind::kNewline || Peek().kind == VbsTokenKind::kColon) Take();
      if (!TakeWord("case")) break;
      if (TakeWord("else")) {
        st->hasElse = true;
        st->elseBlock = Block({"end", "case"});
        break;
      }
      VbsBranch b;
      do b.cases.push_back(Expression());
      while (TakeSymbol(","));
      b.body = Block({"end", "case"});
      st->branches.push_back(std::move(b));
    }
    if (!IsWord("end") || !IsWord("select", 1)) Fail("Expected 'End Select'");
    Take();
    Take();
  }

  // A loop body up to `closer`, with Exit `exitKind` allowed inside it.
  void Loop(VbsStmt* st, const char* exitKind, const char* closer, const char* shown) {
    ExpectStatementEnd();
    exits_.push_back(exitKind);
    st->body = Block({closer});
    exits_.pop_back();
    if (!IsWord(closer)) Fail(std::string("Expected '") + shown + "'");
  }

  void For(VbsStmt* st) {
    Take();
    if (TakeWord("each")) {
      st->kind = VbsStmtKind::kForEach;
      st->var = Identifier().key;
      ExpectWord("in", "In");
      st->value = Expression();
    } else {
      st->kind = VbsStmtKind::kFor;
      st->var = Identifier().key;
      ExpectSymbol("=");
      st->value = Expression();
      ExpectWord("to", "To");
      st->limit = Expression();
      if (TakeWord("step")) st->step = Expression();
    }
    Loop(st, "for", "next", "Next");
    Take();
    if (Peek().kind == VbsTokenKind::kName && !IsWord("else") && !IsWord("end")) Identifier();
  }

  void Do(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kDo;
    if (IsWord("while") || IsWord("until")) {
      st->testFirst = true;
      st->until = Take().key == "until";
      st->value = Expression();
    }
    Loop(st, "do", "loop", "Loop");
    Take();
    if (IsWord("while") || IsWord("until")) {
      if (st->testFirst) Fail("Expected end of statement");
      st->until = Take().key == "until";
      st->value = Expression();
    }
  }

  void Exit(VbsStmt* st) {
    Take();
    st->kind = VbsStmtKind::kExit;
    const VbsToken& t = Peek();
    if (t.kind != VbsTokenKind::kName ||
        (t.key != "for" && t.key != "do" && t.key != "sub" && t.key != "function"))
      Fail(kErrInvalidExit, "Invalid 'exit' statement");
    bool inside = false;
    for (const std::string& e : exits_) inside = inside || e == t.key;
    if (!inside) Fail(kErrInvalidExit, "Invalid 'exit' statement");
    st->exitWhat = Take().key;
  }

  void Procedure() {
    if (IsWord("public") || IsWord("private")) Take();
    auto proc = std::make_unique<VbsProc>();
    proc->isFunction = Take().key == "function";
    for (const auto& p : program_->procs)
      if (IsWord(p->key.c_str())) Fail(kErrNameRedefined, "Name redefined");
    const VbsToken& t = Identifier();
    At(proc.get(), t);
    proc->name = t.name;
    proc->key = t.key;
    if (TakeSymbol("(")) {
      if (!IsSymbol(")")) {
        do {
          VbsParam param;
          if (TakeWord("byval")) param.byVal = true;
          else TakeWord("byref");
          for (const VbsParam& other : proc->params)
            if (IsWord(other.key.c_str())) Fail(kErrNameRedefined, "Name redefined");
          const VbsToken& n = Identifier();
          param.name = n.name;
          param.key = n.key;
          if (TakeSymbol("(")) ExpectSymbol(")");
          proc->params.push_back(std::move(param));
        } while (TakeSymbol(","));
      }
      ExpectSymbol(")");
    }
    ExpectStatementEnd();
    const char* kind = proc->isFunction ? "function" : "sub";
    exits_.assign(1, kind);
    proc->body = Block({"end"});
    exits_.clear();
    if (!IsWord("end") || !IsWord(kind, 1))
      Fail(proc->isFunction ? "Expected 'End Function'" : "Expected 'End Sub'");
    Take();
    Take();
    ExpectStatementEnd();
    program_->procs.push_back(std::move(proc));
  }

  // Expressions: precedence climbing over the binary operators, so that
  // each nested parenthesis costs a few frames, not one per level.
  VbsExprPtr Expression() {
    Nest nest(this);
    return BinaryFrom(0);
  }

  // Binding strength of the binary operator at the current token, lowest
  // first; -1 when the token is none. Not binds between And and the
  // comparisons.
  static constexpr int kCompareLevel = 6;
  int Precedence() const {
    static const std::vector<std::vector<std::string>> levels = {
        {"imp"}, {"eqv"}, {"xor"}, {"or"}, {"and"},
        {},  // Not
        {"=", "<>", "<", ">", "<=", ">=", "is"},
        {"&"}, {"+", "-"}, {"mod"}, {"\\"}, {"*", "/"}};
    const VbsToken& t = Peek();
    if (t.kind != VbsTokenKind::kSymbol && t.kind != VbsTokenKind::kName) return -1;
    for (size_t level = 0; level < levels.size(); level++)
      for (const std::string& op : levels[level])
        if (t.key == op) return static_cast<int>(level);
    return -1;
  }

  // Operators of at least `minLevel`, left-associative.
  VbsExprPtr BinaryFrom(int minLevel) {
    VbsExprPtr left;
    if (IsWord("not")) {
      Nest nest(this);
      const VbsToken& at = Take();
      left = Unary("not", BinaryFrom(kCompareLevel), at);
    } else {
      left = Negation();
    }
    for (;;) {
      int level = Precedence();
      if (level < minLevel) return left;
      const VbsToken& at = Take();
      left = Binary(at.key, std::move(left), BinaryFrom(level + 1), at);
    }
  }

  VbsExprPtr Binary(std::string op, VbsExprPtr l, VbsExprPtr r, const VbsToken& at) {
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), at);
    e->kind = VbsExprKind::kBinary;
    e->op = std::move(op);
    e->left = std::move(l);
    e->right = std::move(r);
    return Hold(std::move(e));
  }

  VbsExprPtr Unary(std::string op, VbsExprPtr operand, const VbsToken& at) {
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), at);
    e->kind = VbsExprKind::kUnary;
    e->op = std::move(op);
    e->left = std::move(operand);
    return Hold(std::move(e));
  }

  // Unary minus binds looser than "^": -2 ^ 2 is -4.
  VbsExprPtr Negation() {
    if (IsSymbol("-") || IsSymbol("+")) {
      Nest nest(this);
      const VbsToken& at = Take();
      VbsExprPtr operand = Negation();
      return at.key == "-" ? Unary("-", std::move(operand), at) : std::move(operand);
    }
    VbsExprPtr left = Primary();
    while (IsSymbol("^")) {
      const VbsToken& at = Take();
      VbsExprPtr right;
      if (IsSymbol("-") || IsSymbol("+")) {
        right = Negation();
      } else {
        right = Primary();
      }
      left = Binary("^", std::move(left), std::move(right), at);
    }
    return left;
  }

  VbsExprPtr Primary() {
    const VbsToken& t = Peek();
    auto e = std::make_unique<VbsExpr>();
    At(e.get(), t);
    switch (t.kind) {
      case VbsTokenKind::kInteger:
        e->kind = VbsExprKind::kInteger;
        e->integer = Take().integer;
        return e;
      case VbsTokenKind::kDouble:
        e->kind = VbsExprKind::kDouble;
        e->number = Take().number;
        return e;
      case VbsTokenKind::kString:
        e->kind = VbsExprKind::kString;
        e->text = Take().text;
        return e;
      case VbsTokenKind::kSymbol:
        if (t.key == "(") {
          Take();
          e = Parenthesized(Expression());
          ExpectSymbol(")");
          return e;
        }
        break;
      case VbsTokenKind::kName:
        if (t.key == "true" || t.key == "false") {
          e->kind = VbsExprKind::kBool;
          e->integer = Take().key == "true";
          return e;
        }
        if (t.key == "empty" || t.key == "null" || t.key == "nothing") {
          e->kind = t.key == "empty" ? VbsExprKind::kEmpty
                    : t.key == "null" ? VbsExprKind::kNull : VbsExprKind::kNothing;
          Take();
          return e;
        }
        if (!ReservedWords().count(t.key)) return Target();
        break;
      default:
        break;
    }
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

bool VbsParse(std::u16string_view source, VbsProgram* program, VbsSyntaxError* error) {
  std::vector<VbsToken> tokens;
  if (!VbsTokenize(source, &tokens, error)) return false;
  try {
    Parser(tokens, error).Program(program);
  } catch (const ParseFailure&) {
    return false;
  }
  return true;
}
