// The syntax tree of a VBScript program, as the parser builds it and the
// interpreter walks it. Plain data: each node owns its children through
// unique_ptr and carries the 0-based line and column of its first token.
// Names are kept as written (`name`) and folded to lower case (`key`).
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSAST_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSAST_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The binary operators, grouped by binding strength from the loosest (the
// parser's priority table); kNone is no operator.
enum class VbsBinaryOp : int32_t {
  kImp, kEqv, kXor, kOr, kAnd,
  kEq, kNe, kLt, kGt, kLe, kGe, kIs,
  kConcat,
  kAdd, kSub,
  kMod,
  kIntDiv,
  kMul, kDiv,
  kPow,
  kNone,
};

enum class VbsUnaryOp : int32_t { kNeg, kNot };

enum class VbsExprKind : int32_t {
  kEmpty,    // the keyword Empty
  kNull,     // Null
  kNothing,  // Nothing
  kBool,     // True / False, in `integer` (1 or 0)
  kInteger,  // a 32-bit constant, in `integer`
  kDouble,   // in `number`
  kString,   // in `text`
  kName,     // a variable, constant or procedure: `name`
  kMember,   // `left`.`name`
  kCall,     // `left`(`args`): a call or an array element
  kParen,    // (`left`): an expression in parentheses, never a reference
  kUnary,    // `unaryOp` `left`
  kBinary,   // `left` `binaryOp` `right`
};

struct VbsExpr {
  VbsExprKind kind = VbsExprKind::kEmpty;
  int32_t line = 0;
  int32_t column = 0;
  int32_t height = 1;  // 1 for a leaf, else 1 + the tallest child
  int32_t integer = 0;
  double number = 0;
  std::u16string text;
  std::string name;
  std::string key;
  VbsBinaryOp binaryOp = VbsBinaryOp::kNone;
  VbsUnaryOp unaryOp = VbsUnaryOp::kNeg;
  std::unique_ptr<VbsExpr> left;
  std::unique_ptr<VbsExpr> right;
  std::vector<std::unique_ptr<VbsExpr>> args;
};
using VbsExprPtr = std::unique_ptr<VbsExpr>;

// What an Exit statement leaves.
enum class VbsExitKind : int32_t { kFor, kDo, kSub, kFunction };

struct VbsStmt;
using VbsBlock = std::vector<std::unique_ptr<VbsStmt>>;

enum class VbsStmtKind : int32_t {
  kDim,             // `decls`
  kReDim,           // `decls`, one bound each; `preserve`
  kConst,           // `decls` with their values in `value`
  kAssign,          // `target` = `value`
  kSet,             // Set `target` = `value`
  kCall,            // `target`: a kCall, kMember or kName expression
  kIf,              // `branches`, then `elseBlock` when `hasElse`
  kSelect,          // Select Case `value`: `branches` (conditions in `cases`)
  kFor,             // For `var` = `value` To `limit` [Step `step`]: `body`
  kForEach,         // For Each `var` In `value`: `body`
  kDo,              // Do: `value` tested first (`testFirst`) or last; `until`
  kWhile,           // While `value`: `body`
  kExit,            // Exit `exitKind`
  kOnErrorResume,   // On Error Resume Next
  kOnErrorGoto0,    // On Error GoTo 0
  kOptionExplicit,  // Option Explicit
};

// One name of a Dim, ReDim or Const statement.
struct VbsDecl {
  std::string name;
  std::string key;
  int32_t line = 0;
  int32_t column = 0;
  bool isArray = false;  // declared with parentheses
  VbsExprPtr bound;      // the upper bound, when given
  VbsExprPtr value;      // Const: its value
};

// An If/ElseIf arm, or a Case arm with its values in `cases`.
struct VbsBranch {
  VbsExprPtr condition;
  std::vector<VbsExprPtr> cases;
  VbsBlock body;
};

struct VbsStmt {
  VbsStmtKind kind = VbsStmtKind::kCall;
  int32_t line = 0;
  int32_t column = 0;
  std::vector<VbsDecl> decls;
  bool preserve = false;
  VbsExprPtr target;
  VbsExprPtr value;
  VbsExprPtr limit;
  VbsExprPtr step;
  std::string var;  // the loop variable's key
  std::vector<VbsBranch> branches;
  VbsBlock elseBlock;
  bool hasElse = false;
  VbsBlock body;
  bool testFirst = false;
  bool until = false;
  VbsExitKind exitKind = VbsExitKind::kFor;
};

struct VbsParam {
  std::string name;
  std::string key;
  bool byVal = false;
};

// A Sub or Function declared at the script's top level.
struct VbsProc {
  std::string name;
  std::string key;
  bool isFunction = false;
  int32_t line = 0;
  int32_t column = 0;
  std::vector<VbsParam> params;
  VbsBlock body;
};

struct VbsProgram {
  VbsBlock body;
  std::vector<std::unique_ptr<VbsProc>> procs;
  bool optionExplicit = false;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSAST_H
