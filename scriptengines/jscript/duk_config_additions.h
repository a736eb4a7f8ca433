
/* Added by the build of the JScript engine. */

/* Errors are C++ exceptions (duktape.c is compiled as C++). Defined this
 * late, the headers that the option brings in are included here. */
#define DUK_USE_CPP_EXCEPTIONS
#include <exception>
#include <stdexcept>

/* The interrupt counter, and the execution-timeout check that asks the
 * engine whether the script is to be stopped (the run is aborting). udata is
 * the heap's user data: the engine. */
#define DUK_USE_INTERRUPT_COUNTER
#undef DUK_USE_EXEC_TIMEOUT_CHECK
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) dulp_jscript_exec_timeout(udata)
extern "C" int dulp_jscript_exec_timeout(void *udata);
/* Makes the next instruction of the thread (a duk_context) run the
 * interrupt, and with it the check above; added to duktape.c by the build. */
extern "C" void dulp_jscript_interrupt_now(void *ctx);

/* Duktape's API stays inside the library that embeds it. */
#undef DUK_EXTERNAL_DECL
#undef DUK_EXTERNAL
#define DUK_EXTERNAL_DECL __attribute__ ((visibility("hidden"))) extern
#define DUK_EXTERNAL __attribute__ ((visibility("hidden")))

/* A script runs on a virtual user's thread, whose stack is small (1 MiB in
 * script mode). Deep recursion inside Duktape (calls, regular expressions,
 * JSON) is stopped with a RangeError while enough stack is left, and the
 * compiler's nesting limit is one that such a stack holds even in the
 * sanitizer builds. */
#define DUK_USE_NATIVE_STACK_CHECK() dulp_jscript_native_stack_check()
extern "C" int dulp_jscript_native_stack_check(void);
#undef DUK_USE_COMPILER_RECLIMIT
#define DUK_USE_COMPILER_RECLIMIT 1000
