// VbsInterpreter; see VbsInterpreter.h.
//
// Errors travel as C++ exceptions inside the interpreter: VbsRuntimeError
// from wherever a value is refused, caught by the statement loop (ExecBlock)
// that runs the failing statement, which records its position and either
// hands it to Err (On Error Resume Next in that procedure) or lets it go up
// to the caller's statement. VbsAborted passes every handler.
#include "scriptengines/vbscript/VbsInterpreter.h"

#include <new>

#include "platform/ascript/ThreadStack.h"

#include "platform/ascript/AbortProbe.h"
#include "scriptengines/vbscript/VbsArray.h"
#include "scriptengines/vbscript/VbsConvert.h"
#include "scriptengines/vbscript/VbsMemory.h"
#include "scriptengines/vbscript/VbsOperators.h"

using namespace platform;

namespace {

// The number For Each reports when its value is not an array. ExecForEach sets its text directly
// instead of asking VbsErrorDescription.
constexpr int32_t kErrNotCollection = 451;  // "Object not a collection"

// Widens byte by byte: each char becomes one char16_t of the same value, so only ASCII names come
// through unchanged. Its only use is the member name handed to GetIDsOfNames.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The language's error for a failed Invoke.
VbsRuntimeError InvokeError(HRESULT hr, EXCEPINFO* info) {
  VbsRuntimeError e;
  // HRESULTs that have a language error become that number. Any other HRESULT becomes the error
  // number itself; E_FAIL, for example, stays E_FAIL.
  switch (hr) {
    case DISP_E_TYPEMISMATCH: e.number = kVbsErrTypeMismatch; break;
    case DISP_E_BADPARAMCOUNT: e.number = kVbsErrArgCount; break;
    case DISP_E_MEMBERNOTFOUND: case DISP_E_UNKNOWNNAME: e.number = kVbsErrNoMember; break;
    case DISP_E_OVERFLOW: e.number = kVbsErrOverflow; break;
    case E_INVALIDARG: e.number = kVbsErrInvalidCall; break;
    default: e.number = hr; break;
  }
  // A mapped number gets the language's own text. An unmapped DISP_E_EXCEPTION takes the object's
  // description, and its scode replaces the number when nonzero; with scode 0 the number stays
  // DISP_E_EXCEPTION.
  if (e.number != hr) {
    e.description = VbsErrorDescription(e.number);
  } else if (hr == DISP_E_EXCEPTION && info) {
    // The deferred fill-in has to run before the fields are read, since an object may leave them
    // empty until it is called.
    if (info->pfnDeferredFillIn) info->pfnDeferredFillIn(info);
    if (info->bstrDescription) e.description = info->bstrDescription;
    if (info->scode) e.number = info->scode;
  } else if (hr == E_FAIL) {
    e.description = u"Unspecified error";
  }
  // The description has already been copied into the error, so the EXCEPINFO's strings can be
  // freed on every path.
  if (info) ClearExcepInfo(info);
  return e;
}

// Ends a call into an object: its failure becomes the language's error; a
// refusal because the script is to stop ends the script, and one for want of
// memory ends it as the program's own memory would (no handler may take
// either). Frees info's strings.
void ThrowIfCallFailed(HRESULT hr, EXCEPINFO* info) {
  // This is tested before FAILED so a stopped run becomes VbsAborted rather than a runtime error.
  // ExecBlock rethrows VbsAborted past any On Error Resume Next.
  if (hr == SCRIPT_E_RUNSTOPPED) {
    ClearExcepInfo(info);
    throw VbsAborted{};
  }
  if (hr == E_OUTOFMEMORY) {
    ClearExcepInfo(info);
    VbsThrowOutOfMemory();
  }
  // InvokeError clears info itself, so the clear below runs only for a successful call.
  if (FAILED(hr)) throw InvokeError(hr, info);
  ClearExcepInfo(info);
}

// CheckStack treats a lower frame address as deeper in the stack.
uintptr_t StackHere() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

}  // namespace

// The thread's installed budget wins; otherwise ownMemory_ is used. ownMemory_ is declared before
// memory_, so it already exists when memory_ is set to point at it.
VbsInterpreter::VbsInterpreter(std::function<bool()> abortCheck, Output output)
    : memory_(ThreadScriptMemoryBudget() != nullptr ? ThreadScriptMemoryBudget() : &ownMemory_),
      abortCheck_(std::move(abortCheck)),
      output_(std::move(output)) {
  // MsgBox text is routed through LogMessage, so the output's failures and aborts surface as
  // script errors at the calling statement.
  builtins_.messageSink = [this](const std::u16string& text) { LogMessage(text); };
}

VbsInterpreter::~VbsInterpreter() {
  // Values may hold objects (arrays, items): release them before the code.
  VbsMemoryScope counted(memory_);
  // These clears run inside the memory scope. programs_ is declared before globals_ and so is
  // destroyed after them, which keeps the syntax trees alive while values are released.
  top_.locals.clear();
  globals_.clear();
  objects_.clear();
}

void VbsInterpreter::AddObject(const std::string& name, IDispatch* object) {
  std::string key;
  // Only ASCII letters are lowered; other bytes stay as they are. Adding the same name again in
  // any case replaces the earlier object.
  for (char c : name) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  objects_[key] = VbsValue::Object(object);
}

void VbsInterpreter::Run(std::unique_ptr<VbsProgram> program) {
  VbsMemoryScope counted(memory_);
  const VbsProgram& p = *program;
  // The program is kept in programs_ because procs_ and the Frames point into its tree, and a
  // later Run may call these procedures.
  programs_.push_back(std::move(program));
  // A later program's procedure with the same key replaces the earlier one.
  for (const auto& proc : p.procs) procs_[proc->key] = proc.get();
  // Option Explicit, once seen, stays on for every later program.
  optionExplicit_ = optionExplicit_ || p.optionExplicit;
  // Stack depth is measured from this frame for the whole run, including nested procedure calls.
  stackBase_ = StackHere();
  stackLimit_ = ThreadStackLow();  // the room left is measured against this end too
  frame_ = &top_;
  // Declaring first makes a duplicate Dim or Const throw "Name redefined" before any statement
  // runs. Names already in globals_ from an earlier Run count as duplicates too.
  Declare(p.body, &globals_);
  ExecBlock(p.body);
}

void VbsInterpreter::Poll() {
  if (abortCheck_ && abortCheck_()) throw VbsAborted{};
}

void VbsInterpreter::CheckStack() {
  uintptr_t here = StackHere();
  // Two tests: depth from Run's frame past kStackBudget, and room to the stack's low end under
  // kStackReserve. The second is skipped when ThreadStackLow gave 0. Example: base 0x100000, here
  // 0xBF000 gives a depth of 266240, which is over 262144, so it throws.
  if (stackBase_ > here && stackBase_ - here > kStackBudget) VbsThrow(kVbsErrOutOfStack);
  if (stackLimit_ != 0 && here - stackLimit_ < kStackReserve) VbsThrow(kVbsErrOutOfStack);
}

// Dim and Const names of a block, its nested blocks included, are known
// from the start of their scope, as the language declares them.
void VbsInterpreter::Declare(const VbsBlock& block, Scope* scope) {
  // Only Dim and Const add names; ReDim does not. Nested branches and bodies are walked, so a Dim
  // inside an If is known throughout the scope.
  for (const auto& st : block) {
    if (st->kind == VbsStmtKind::kDim || st->kind == VbsStmtKind::kConst) {
      for (const VbsDecl& d : st->decls) {
        if (scope->count(d.key)) {
          VbsRuntimeError e;
          e.number = kVbsErrNameRedefined;
          e.description = VbsErrorDescription(e.number);
          e.line = d.line;
          e.column = d.column;
          throw e;
        }
        (*scope)[d.key].isConst = st->kind == VbsStmtKind::kConst;
      }
    }
    for (const VbsBranch& b : st->branches) Declare(b.body, scope);
    Declare(st->body, scope);
    Declare(st->elseBlock, scope);
  }
}

// Each error, stop and refusal of memory takes the position of the innermost
// statement it comes out of.
VbsInterpreter::Flow VbsInterpreter::ExecBlock(const VbsBlock& block) {
  // Each statement has its own try, so with Resume Next execution continues at the next statement
  // of this same block.
  for (const auto& st : block) {
    try {
      Flow flow = Exec(*st);
      if (flow != Flow::kNext) return flow;
    } catch (VbsRuntimeError& e) {
      // Only the innermost ExecBlock stamps the position; outer blocks find line already set and
      // keep it.
      if (e.line < 0) {
        e.line = st->line;
        e.column = st->column;
      }
      // frame_ is the current procedure's frame, restored by CallProc as errors leave it. An error
      // from a callee without its own handler is therefore judged by the caller's resumeNext.
      // Fatal errors pass every handler.
      if (!frame_->resumeNext || e.fatal) throw;
      SetErr(e);
    } catch (VbsAborted& a) {
      if (a.line < 0) {
        a.line = st->line;
        a.column = st->column;
      }
      throw;
    } catch (const std::bad_alloc&) {
      VbsRuntimeError e;  // the system refused memory: no text is made here
      e.number = kVbsErrOutOfMemory;
      e.fatal = true;
      e.line = st->line;
      e.column = st->column;
      throw e;
    }
  }
  return Flow::kNext;
}

VbsInterpreter::Flow VbsInterpreter::Exec(const VbsStmt& st) {
  // Checking the stack on each statement bounds deep recursion through procedure calls.
  CheckStack();
  switch (st.kind) {
    case VbsStmtKind::kDim:
      ExecDim(st);
      return Flow::kNext;
    case VbsStmtKind::kReDim:
      ExecReDim(st);
      return Flow::kNext;
    case VbsStmtKind::kConst:
      for (const VbsDecl& d : st.decls) {
        // Const writes through Value() rather than Assign, so running the same Const statement
        // again, for example in a loop, is not refused.
        Slot& slot = CreateSlot(d.key);
        slot.Value() = Eval(*d.value);
        slot.isConst = true;
      }
      return Flow::kNext;
    case VbsStmtKind::kAssign: {
      VbsValue value = Eval(*st.value);
      // Plain assignment copies an array, so two variables never share one array through =.
      if (VbsArray* array = VbsArray::Of(value.Get())) value = VbsArray::MakeCopy(*array);
      Assign(*st.target, std::move(value));
      return Flow::kNext;
    }
    case VbsStmtKind::kSet: {
      VbsValue value = Eval(*st.value);
      // Nothing passes this test because it is a VT_DISPATCH with a null pointer.
      if (VbsDeref(value.Get()).vt != VT_DISPATCH) VbsThrow(kVbsErrObjectRequired);
      Assign(*st.target, std::move(value));
      return Flow::kNext;
    }
    case VbsStmtKind::kCall:
      Call(*st.target, false);
      return Flow::kNext;
    case VbsStmtKind::kIf:
      // Only the first branch whose condition holds runs; Condition counts Null as False.
      for (const VbsBranch& b : st.branches)
        if (Condition(*b.condition)) return ExecBlock(b.body);
      return st.hasElse ? ExecBlock(st.elseBlock) : Flow::kNext;
    case VbsStmtKind::kSelect:
      return ExecSelect(st);
    case VbsStmtKind::kFor:
      return ExecFor(st);
    case VbsStmtKind::kForEach:
      return ExecForEach(st);
    case VbsStmtKind::kDo:
    case VbsStmtKind::kWhile:
      return ExecDo(st);
    case VbsStmtKind::kExit:
      switch (st.exitKind) {
        case VbsExitKind::kFor: return Flow::kExitFor;
        case VbsExitKind::kDo: return Flow::kExitDo;
        // Every other exit kind ends the procedure. kExitProc passes out of enclosing loops up to
        // CallProc, which ignores the result.
        default: return Flow::kExitProc;
      }
    case VbsStmtKind::kOnErrorResume:
      // The handler belongs to the current frame only; setting it, or turning it off, also clears
      // Err.
      frame_->resumeNext = true;
      ClearErr();
      return Flow::kNext;
    case VbsStmtKind::kOnErrorGoto0:
      frame_->resumeNext = false;
      ClearErr();
      return Flow::kNext;
    case VbsStmtKind::kOptionExplicit:
      return Flow::kNext;
  }
  return Flow::kNext;
}

void VbsInterpreter::ExecDim(const VbsStmt& st) {
  for (const VbsDecl& d : st.decls) {
    Slot& slot = CreateSlot(d.key);
    // Dim on an existing array leaves it alone. A Dim without parentheses only makes sure the
    // variable exists and keeps its value.
    if (!d.isArray || VbsArray::Of(slot.Value().Get())) continue;
    // The bound is the last index, so Dim a(3) gives 4 items. Working in int64 keeps the +1 from
    // overflowing at INT32_MAX.
    int64_t size = d.bound ? static_cast<int64_t>(VbsToLong(Eval(*d.bound).Get())) + 1 : 0;
    // A bound of -1 gives 0 items and is allowed; -2 and below are refused.
    if (size < 0) VbsThrow(kVbsErrSubscript);
    slot.Value() = VbsArray::MakeEmpty(static_cast<size_t>(size), d.bound != nullptr);
  }
}

void VbsInterpreter::ExecReDim(const VbsStmt& st) {
  for (const VbsDecl& d : st.decls) {
    int64_t size = static_cast<int64_t>(VbsToLong(Eval(*d.bound).Get())) + 1;
    if (size < 0) VbsThrow(kVbsErrSubscript);
    // ReDim makes a missing variable itself, without the Option Explicit check that Assign
    // applies.
    Slot* slot = FindSlot(d.key);
    if (!slot) slot = &CreateSlot(d.key);
    VbsArray* old = VbsArray::Of(slot->Value().Get());
    if (old && old->fixed) VbsThrow(kVbsErrFixedArray);
    // The new array is counted before it is made: a size past the memory
    // budget is refused without asking for it.
    if (st.preserve && old) {
      slot->Value() = VbsArray::MakeCopy(*old, static_cast<size_t>(size));
    } else {
      // Releasing first means the old and new arrays are never counted in the budget together.
      slot->Value() = VbsValue();  // the old elements go first
      slot->Value() = VbsArray::MakeEmpty(static_cast<size_t>(size));
    }
  }
}

VbsInterpreter::Flow VbsInterpreter::ExecFor(const VbsStmt& st) {
  // A name expression is built so the loop variable goes through Assign and ReadName like any
  // variable the script names.
  VbsExpr var;
  var.kind = VbsExprKind::kName;
  var.key = st.var;
  // Start, limit and step are evaluated once, before the first pass.
  VbsValue start = VbsToNumber(Eval(*st.value).Get());
  VbsValue limit = VbsToNumber(Eval(*st.limit).Get());
  VbsValue step = st.step ? VbsToNumber(Eval(*st.step).Get()) : VbsValue::Int(1);
  // The direction is fixed by the step's sign, and a step of 0 counts as upward. For i = 1 To 3
  // Step 0 never passes its limit and ends only by Exit For, an error or abort.
  bool up = VbsToDouble(step.Get()) >= 0;
  Assign(var, std::move(start));
  for (;;) {
    Poll();
    // The variable is read again on each pass, so the body's assignments to it change the
    // iteration. For i = 1 To 3 Step 2 runs with 1 and 3, then stops at 5.
    VbsValue current = ReadName(var);
    VbsValue past = VbsBinary(up ? VbsBinaryOp::kGt : VbsBinaryOp::kLt, current.Get(), limit.Get());
    if (VbsToBool(past.Get())) return Flow::kNext;
    Flow flow = ExecBlock(st.body);
    // Exit For is consumed by the innermost For; Exit Do and procedure exits pass outward.
    if (flow == Flow::kExitFor) return Flow::kNext;
    if (flow != Flow::kNext) return flow;
    Assign(var, VbsBinary(VbsBinaryOp::kAdd, ReadName(var).Get(), step.Get()));
  }
}

VbsInterpreter::Flow VbsInterpreter::ExecForEach(const VbsStmt& st) {
  // Only arrays are accepted; any object, collection or not, gets error 451.
  VbsValue collection = Eval(*st.value);
  VbsArray* array = VbsArray::Of(collection.Get());
  if (!array) {
    VbsRuntimeError e;
    e.number = kErrNotCollection;
    e.description = u"Object not a collection";
    throw e;
  }
  VbsExpr var;
  var.kind = VbsExprKind::kName;
  var.key = st.var;
  VbsValue copy = VbsArray::MakeCopy(*array);  // the body may change the array
  for (VbsValue& item : VbsArray::Of(copy.Get())->items) {
    Poll();
    // Items are moved out of the private copy into the loop variable, one at a time.
    Assign(var, std::move(item));
    Flow flow = ExecBlock(st.body);
    if (flow == Flow::kExitFor) return Flow::kNext;
    if (flow != Flow::kNext) return flow;
  }
  return Flow::kNext;
}

VbsInterpreter::Flow VbsInterpreter::ExecDo(const VbsStmt& st) {
  // While loops and Do While/Until test before the body; Do ... Loop While/Until tests after it.
  bool testFirst = st.kind == VbsStmtKind::kWhile || st.testFirst;
  // The loop is done when the condition equals until: Do While stops at False, Do Until at True.
  // Without a condition it is never done, and since Null counts as False, Do While Null stops
  // while Do Until Null runs on.
  auto done = [&]() { return st.value && Condition(*st.value) == st.until; };
  for (;;) {
    Poll();
    if (testFirst && done()) return Flow::kNext;
    Flow flow = ExecBlock(st.body);
    if (flow == Flow::kExitDo) return Flow::kNext;
    if (flow != Flow::kNext) return flow;
    if (!testFirst && done()) return Flow::kNext;
  }
}

VbsInterpreter::Flow VbsInterpreter::ExecSelect(const VbsStmt& st) {
  // The tested value is evaluated once. Case values are evaluated in order only until the first
  // match.
  VbsValue value = Eval(*st.value);
  for (const VbsBranch& b : st.branches) {
    for (const VbsExprPtr& c : b.cases) {
      VbsValue same = VbsBinary(VbsBinaryOp::kEq, value.Get(), Eval(*c).Get());
      // A match must be a Boolean True, so a comparison that yields Null never matches.
      if (same.Type() == VT_BOOL && same.Get().boolVal) return ExecBlock(b.body);
    }
  }
  return st.hasElse ? ExecBlock(st.elseBlock) : Flow::kNext;
}

// If, ElseIf and loop tests: Null counts as False.
bool VbsInterpreter::Condition(const VbsExpr& e) {
  VbsValue v = Eval(e);
  if (v.IsNull()) return false;
  return VbsToBool(v.Get());
}

VbsValue VbsInterpreter::Eval(const VbsExpr& e) {
  CheckStack();
  switch (e.kind) {
    case VbsExprKind::kEmpty: return VbsValue();
    case VbsExprKind::kNull: return VbsValue::Null();
    case VbsExprKind::kNothing: return VbsValue::Object(nullptr);
    case VbsExprKind::kBool: return VbsValue::Bool(e.integer != 0);
    case VbsExprKind::kInteger: return VbsValue::Int(e.integer);
    case VbsExprKind::kDouble: return VbsValue::Double(e.number);
    case VbsExprKind::kString: return VbsValue::String(e.text);
    case VbsExprKind::kName: return ReadName(e);
    case VbsExprKind::kMember: return CallMember(e, {}, true);
    case VbsExprKind::kCall: return Call(e, true);
    case VbsExprKind::kParen: return Eval(*e.left);
    case VbsExprKind::kUnary: return VbsUnary(e.unaryOp, Eval(*e.left).Get());
    case VbsExprKind::kBinary: {
      // The left side is evaluated before the right, and both always are: And and Or do not
      // short-circuit.
      VbsValue left = Eval(*e.left);
      return VbsBinary(e.binaryOp, left.Get(), Eval(*e.right).Get());
    }
  }
  VbsThrow(kVbsErrTypeMismatch);
}

VbsInterpreter::Slot* VbsInterpreter::FindSlot(const std::string& key) {
  // The script's body has proc null, so it sees only globals. A procedure looks in its locals,
  // then in globals.
  if (frame_->proc) {
    auto it = frame_->locals.find(key);
    if (it != frame_->locals.end()) return &it->second;
  }
  auto it = globals_.find(key);
  return it == globals_.end() ? nullptr : &it->second;
}

// The variable in the current scope, made when it is not there.
VbsInterpreter::Slot& VbsInterpreter::CreateSlot(const std::string& key) {
  // Assign calls this only after FindSlot failed, so an undeclared name assigned inside a
  // procedure becomes local to it.
  Scope& scope = frame_->proc ? frame_->locals : globals_;
  return scope[key];
}

bool VbsInterpreter::IsErrObject(const VbsExpr& e) {
  // Err is the built-in object only when no variable named err hides it.
  return e.kind == VbsExprKind::kName && e.key == "err" && !FindSlot(e.key);
}

VbsValue VbsInterpreter::ReadName(const VbsExpr& e) {
  // Lookup order: variable, procedure called with no arguments, named object, Err's number,
  // builtin, then Empty. Under Option Explicit the last case is "Variable is undefined" instead.
  if (Slot* slot = FindSlot(e.key)) return slot->Value();
  static const std::vector<VbsExprPtr> kNoArgs;
  auto proc = procs_.find(e.key);
  if (proc != procs_.end()) return CallProc(*proc->second, kNoArgs);
  auto object = objects_.find(e.key);
  if (object != objects_.end()) return object->second;
  if (e.key == "err") return VbsValue::Int(errNumber_);
  if (const VbsBuiltin* b = VbsFindBuiltin(e.key)) {
    std::vector<VbsValue> none;
    return VbsCallBuiltin(*b, builtins_, none);
  }
  if (optionExplicit_) VbsThrow(kVbsErrUndefined);
  return VbsValue();
}

VbsValue VbsInterpreter::Call(const VbsExpr& call, bool wantValue) {
  static const std::vector<VbsExprPtr> kNoArgs;
  if (call.kind == VbsExprKind::kName) return CallName(call, kNoArgs, wantValue);
  if (call.kind == VbsExprKind::kMember) return CallMember(call, kNoArgs, wantValue);
  const VbsExpr& callee = *call.left;
  if (callee.kind == VbsExprKind::kName) return CallName(callee, call.args, wantValue);
  if (callee.kind == VbsExprKind::kMember) return CallMember(callee, call.args, wantValue);
  VbsThrow(kVbsErrTypeMismatch);
}

VbsValue VbsInterpreter::CallName(const VbsExpr& name, const std::vector<VbsExprPtr>& args,
                                  bool wantValue) {
  auto proc = procs_.find(name.key);
  if (Slot* slot = FindSlot(name.key)) {
    // A name with no arguments whose value is wanted reads the variable, even inside a function
    // where it is the result.
    if (args.empty() && wantValue) return slot->Value();
    if (VbsArray* array = VbsArray::Of(slot->Value().Get())) {
      // Arrays have one dimension; a(5) on a 5-item array is "Subscript out of range".
      if (args.size() != 1) VbsThrow(kVbsErrSubscript);
      int32_t i = VbsToLong(Eval(*args[0]).Get());
      if (i < 0 || static_cast<size_t>(i) >= array->items.size()) VbsThrow(kVbsErrSubscript);
      return array->items[i];
    }
    // Inside a function its name is the result variable, and a call of it
    // with arguments is a recursive call.
    if (proc == procs_.end() || args.empty()) VbsThrow(kVbsErrTypeMismatch);
  }
  if (proc != procs_.end()) return CallProc(*proc->second, args);
  // A named object takes no arguments here; with arguments the name falls through to builtins.
  if (objects_.count(name.key) && args.empty()) return objects_[name.key];
  if (const VbsBuiltin* b = VbsFindBuiltin(name.key)) {
    std::vector<VbsValue> values = EvalArgs(args);
    return VbsCallBuiltin(*b, builtins_, values);
  }
  if (name.key == "err" && args.empty()) return VbsValue::Int(errNumber_);
  if (optionExplicit_) VbsThrow(kVbsErrUndefined);
  VbsThrow(kVbsErrTypeMismatch);
}

std::vector<VbsValue> VbsInterpreter::EvalArgs(const std::vector<VbsExprPtr>& args) {
  std::vector<VbsValue> values;
  values.reserve(args.size());
  for (const VbsExprPtr& a : args) values.push_back(Eval(*a));
  return values;
}

VbsValue VbsInterpreter::CallProc(const VbsProc& proc, const std::vector<VbsExprPtr>& args) {
  Poll();
  CheckStack();
  // The argument count must match exactly; there are no optional parameters.
  if (args.size() != proc.params.size()) VbsThrow(kVbsErrArgCount);
  Frame frame;
  frame.proc = &proc;
  // Arguments are taken in the caller's scope: a plain variable passed to a
  // ByRef parameter becomes that parameter.
  for (size_t i = 0; i < args.size(); i++) {
    const VbsParam& param = proc.params[i];
    Slot& slot = frame.locals[param.key];
    // Only a name that resolves to a variable in the caller's scope can be passed by reference.
    // Constants, expressions and array elements are passed as values.
    Slot* source = args[i]->kind == VbsExprKind::kName ? FindSlot(args[i]->key) : nullptr;
    if (!param.byVal && source && !source->isConst) {
      // The reference points into the caller's unordered_map. Inserting new names there never
      // moves existing elements, so the reference stays valid while the callee runs.
      slot.ref = &source->Value();
    } else {
      slot.own = Eval(*args[i]);
      if (VbsArray* array = VbsArray::Of(slot.own.Get())) slot.own = VbsArray::MakeCopy(*array);
    }
  }
  // The result variable is made before Declare, so a Dim of the function's name inside it, like a
  // Dim of a parameter, is "Name redefined".
  if (proc.isFunction) frame.locals[proc.key];
  Declare(proc.body, &frame.locals);
  Frame* caller = frame_;
  frame_ = &frame;
  // Restore puts frame_ back even when an error or abort leaves ExecBlock.
  struct Restore {
    Frame*& current;
    Frame* saved;
    ~Restore() { current = saved; }
  } restore{frame_, caller};
  ExecBlock(proc.body);
  if (!proc.isFunction) return VbsValue();
  // Exit Function ends ExecBlock with kExitProc, which is ignored; the result is whatever was last
  // assigned to the function's name.
  return std::move(frame.locals[proc.key].own);
}

VbsValue VbsInterpreter::CallMember(const VbsExpr& member, const std::vector<VbsExprPtr>& args,
                                    bool wantValue) {
  // Err's members are served here instead of through IDispatch.
  if (IsErrObject(*member.left)) return CallErr(member, args);
  VbsValue object = Eval(*member.left);
  const VARIANT& v = VbsDeref(object.Get());
  if (v.vt != VT_DISPATCH || !v.pdispVal) VbsThrow(kVbsErrObjectRequired);
  // An array also passes the VT_DISPATCH test above, so members on arrays are refused here.
  if (VbsArray::Of(v)) VbsThrow(kVbsErrNoMember);
  // member.name keeps the script's spelling, while the lowered key is used for the name tables.
  return Invoke(v.pdispVal, Wide(member.name), args, wantValue);
}

VbsValue VbsInterpreter::CallErr(const VbsExpr& member, const std::vector<VbsExprPtr>& args) {
  const std::string& m = member.key;
  if (m == "number" && args.empty()) return VbsValue::Int(errNumber_);
  if (m == "description" && args.empty()) return VbsValue::String(errDescription_);
  if (m == "source" && args.empty()) return VbsValue::String(errSource_);
  if (m == "clear" && args.empty()) {
    ClearErr();
    return VbsValue();
  }
  // Raise takes number, source and description; the source is ignored. Without a description the
  // language's own text is used, and On Error Resume Next records the error like any other.
  if (m == "raise" && !args.empty() && args.size() <= 3) {
    std::vector<VbsValue> values = EvalArgs(args);
    VbsRuntimeError e;
    e.number = VbsToLong(values[0].Get());
    e.description = values.size() > 2 ? VbsToString(values[2].Get()) : VbsErrorDescription(e.number);
    throw e;
  }
  VbsThrow(m == "raise" ? kVbsErrArgCount : kVbsErrNoMember);
}

VbsValue VbsInterpreter::Invoke(IDispatch* object, const std::u16string& name,
                                const std::vector<VbsExprPtr>& args, bool wantValue) {
  Poll();
  // GetIDsOfNames takes a non-const string, hence the copy.
  std::u16string nameCopy = name;
  LPOLESTR names[1] = {nameCopy.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) VbsThrow(kVbsErrNoMember);
  // Arguments go last first. A plain variable is passed by reference; the
  // values of other expressions live in `temps` for the call.
  std::vector<VbsValue> temps;
  temps.reserve(args.size());
  std::vector<VARIANT> argv(args.size());
  for (size_t i = 0; i < args.size(); i++) {
    // Arguments are reversed: with 3 arguments the first goes to argv[2].
    VARIANT& slotArg = argv[args.size() - 1 - i];
    Slot* source = args[i]->kind == VbsExprKind::kName ? FindSlot(args[i]->key) : nullptr;
    if (source && !source->isConst) {
      slotArg.vt = VT_BYREF | VT_VARIANT;
      // The object receives a pointer to the variable's own VARIANT and may write a new value back
      // through it.
      slotArg.pvarVal = source->Value().Raw();
    } else {
      // The reserve keeps temps from reallocating. The VARIANT in argv is a shallow copy of the
      // value its temps entry keeps alive until the call returns.
      temps.push_back(Eval(*args[i]));
      slotArg = temps.back().Get();
    }
  }
  // No named arguments are passed, so this path only ever makes method calls and property gets.
  DISPPARAMS params{argv.data(), nullptr, static_cast<UINT>(argv.size()), 0};
  VbsValue result;
  EXCEPINFO info{};
  WORD flags = DISPATCH_METHOD | (wantValue ? DISPATCH_PROPERTYGET : 0);
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, wantValue ? result.Raw() : nullptr,
                              &info, nullptr);
  ThrowIfCallFailed(hr, &info);
  Poll();
  // Adopt takes over the VARIANT the object filled in; it stays Empty when no value was asked for.
  return VbsValue::Adopt(result.Raw());
}

VbsValue& VbsInterpreter::Element(const VbsExpr& call) {
  // Only an element of an array held in a plain variable can be assigned. Anything else assigned
  // with arguments is "Type mismatch".
  Slot* slot = call.left->kind == VbsExprKind::kName ? FindSlot(call.left->key) : nullptr;
  VbsArray* array = slot ? VbsArray::Of(slot->Value().Get()) : nullptr;
  if (!array || call.args.size() != 1) VbsThrow(kVbsErrTypeMismatch);
  int32_t i = VbsToLong(Eval(*call.args[0]).Get());
  if (i < 0 || static_cast<size_t>(i) >= array->items.size()) VbsThrow(kVbsErrSubscript);
  return array->items[i];
}

void VbsInterpreter::Assign(const VbsExpr& target, VbsValue value) {
  if (target.kind == VbsExprKind::kCall) {
    Element(target) = std::move(value);
    return;
  }
  if (target.kind != VbsExprKind::kName) VbsThrow(kVbsErrNoMember);
  Slot* slot = FindSlot(target.key);
  if (!slot) {
    // Assigning to a procedure's name outside it, or to a named object, is refused. Inside a
    // function its result slot exists, so FindSlot finds it first.
    if (procs_.count(target.key) || objects_.count(target.key)) VbsThrow(kVbsErrIllegalAssign);
    if (optionExplicit_) VbsThrow(kVbsErrUndefined);
    slot = &CreateSlot(target.key);
  }
  if (slot->isConst) VbsThrow(kVbsErrIllegalAssign);
  // For a ByRef parameter this writes through to the caller's variable.
  slot->Value() = std::move(value);
}

void VbsInterpreter::SetErr(const VbsRuntimeError& error) {
  errNumber_ = error.number;
  errDescription_ = error.description;
  // Every error, Err.Raise included, reports this same source text.
  errSource_ = u"VBScript runtime error";
}

void VbsInterpreter::ClearErr() {
  errNumber_ = 0;
  errDescription_.clear();
  errSource_.clear();
}

void VbsInterpreter::LogMessage(const std::u16string& text) {
  // With no output, MsgBox's text is dropped without polling the abort check.
  if (!output_) return;
  Poll();
  EXCEPINFO info{};
  // A failing output becomes the script's error just as a failed Invoke does; S_FALSE is not a
  // failure.
  ThrowIfCallFailed(output_(text, &info), &info);
  Poll();
}
