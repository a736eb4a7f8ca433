// VbsInterpreter: runs VBScript syntax trees over VbsValues.
//
// One interpreter per engine, on the engine's thread. Programs given to Run
// share the interpreter's globals and procedures, as the texts of one
// script do. Objects added with AddObject (the engine's named items, such
// as "dulp") are called through IDispatch: a method call is GetIDsOfNames
// and Invoke with DISPATCH_METHOD, plus DISPATCH_PROPERTYGET when its value
// is used; an argument that is a plain variable is passed by reference
// (VT_BYREF|VT_VARIANT pointing at the variable), any other by value.
// MsgBox hands its text to the output the engine gives (the host's output
// method); its failures are the script's errors, as a method call's are.
//
// Run throws VbsRuntimeError (with the position of the failing statement)
// for an error no On Error Resume Next took, and VbsAborted (with the
// position of the statement it stopped) when the abort check, polled at
// every loop pass and every call, answered true. Recursion is bounded by a
// stack budget and by the room left on the thread's stack, past which
// scripts get "Out of stack space".
//
// The program's strings and arrays are counted in the user's script memory
// budget (VbsMemory.h): the one installed for the thread that makes the
// interpreter, shared with what the program's calls charge, or else one of
// the interpreter's own. A program past it, one whose memory the system
// refuses, and one whose call an object refuses for want of memory
// (E_OUTOFMEMORY) end with the fatal "Out of memory" at the statement that
// asked for it.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSINTERPRETER_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSINTERPRETER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ascript/ScriptMemoryBudget.h"
#include "scriptengines/vbscript/VbsAst.h"
#include "scriptengines/vbscript/VbsBuiltins.h"
#include "scriptengines/vbscript/VbsRuntimeError.h"
#include "scriptengines/vbscript/VbsValue.h"

// The abort check stopped the program, in the statement at line and column
// (0-based; -1 until the interpreter sets them).
struct VbsAborted {
  int32_t line = -1;
  int32_t column = 0;
};

class VbsInterpreter {
 public:
  // Stack the interpreter may use below Run's own frame, and the room it
  // leaves free at the stack's end for what runs between two checks (an
  // object's Invoke, the unwinding of an error).
  static constexpr size_t kStackBudget = 256 * 1024;
  static constexpr size_t kStackReserve = 96 * 1024;

  // Where MsgBox's text goes: an object's method call, answering its HRESULT
  // and, for DISP_E_EXCEPTION, the exception in the EXCEPINFO; S_FALSE when
  // the text was dropped.
  using Output = std::function<platform::HRESULT(std::u16string_view, platform::EXCEPINFO*)>;

  VbsInterpreter(std::function<bool()> abortCheck, Output output);
  ~VbsInterpreter();
  VbsInterpreter(const VbsInterpreter&) = delete;
  VbsInterpreter& operator=(const VbsInterpreter&) = delete;

  // Makes `object` (counted) known to scripts under `name`, any case.
  void AddObject(const std::string& name, platform::IDispatch* object);

  // Adds the program's procedures and runs its body.
  void Run(std::unique_ptr<VbsProgram> program);

 private:
  enum class Flow { kNext, kExitFor, kExitDo, kExitProc };

  // A variable: its own value, or for a ByRef parameter the caller's.
  struct Slot {
    VbsValue own;
    VbsValue* ref = nullptr;
    bool isConst = false;
    VbsValue& Value() { return ref ? *ref : own; }
  };
  using Scope = std::unordered_map<std::string, Slot>;

  struct Frame {
    const VbsProc* proc = nullptr;  // nullptr for the script's body
    Scope locals;
    bool resumeNext = false;
  };

  // Statements.
  Flow ExecBlock(const VbsBlock& block);
  Flow Exec(const VbsStmt& st);
  void ExecDim(const VbsStmt& st);
  void ExecReDim(const VbsStmt& st);
  Flow ExecFor(const VbsStmt& st);
  Flow ExecForEach(const VbsStmt& st);
  Flow ExecDo(const VbsStmt& st);
  Flow ExecSelect(const VbsStmt& st);
  void Declare(const VbsBlock& block, Scope* scope);

  // Expressions.
  VbsValue Eval(const VbsExpr& e);
  bool Condition(const VbsExpr& e);
  VbsValue ReadName(const VbsExpr& e);
  VbsValue Call(const VbsExpr& call, bool wantValue);
  VbsValue CallName(const VbsExpr& name, const std::vector<VbsExprPtr>& args, bool wantValue);
  VbsValue CallProc(const VbsProc& proc, const std::vector<VbsExprPtr>& args);
  VbsValue CallMember(const VbsExpr& member, const std::vector<VbsExprPtr>& args, bool wantValue);
  VbsValue CallErr(const VbsExpr& member, const std::vector<VbsExprPtr>& args);
  VbsValue Invoke(platform::IDispatch* object, const std::u16string& name,
                  const std::vector<VbsExprPtr>& args, bool wantValue);
  std::vector<VbsValue> EvalArgs(const std::vector<VbsExprPtr>& args);
  void Assign(const VbsExpr& target, VbsValue value);
  VbsValue& Element(const VbsExpr& call);

  // Names.
  Slot* FindSlot(const std::string& key);
  Slot& CreateSlot(const std::string& key);
  bool IsErrObject(const VbsExpr& e);
  void SetErr(const VbsRuntimeError& error);
  void ClearErr();
  void LogMessage(const std::u16string& text);

  void Poll();
  void CheckStack();

  // First: they outlive every value.
  platform::ScriptMemoryBudget ownMemory_;
  platform::ScriptMemoryBudget* memory_;
  std::function<bool()> abortCheck_;
  Output output_;
  std::vector<std::unique_ptr<VbsProgram>> programs_;
  std::unordered_map<std::string, const VbsProc*> procs_;
  std::unordered_map<std::string, VbsValue> objects_;
  Scope globals_;
  Frame top_;
  Frame* frame_ = &top_;
  bool optionExplicit_ = false;
  uintptr_t stackBase_ = 0;
  uintptr_t stackLimit_ = 0;
  VbsBuiltinContext builtins_;
  int32_t errNumber_ = 0;
  std::u16string errDescription_;
  std::u16string errSource_;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSINTERPRETER_H
