// CScriptedFrame: the scripting host of one virtual user in script mode. It
// creates the Active Scripting engine that the script's name selects, gives
// it the script text, makes the user's CDulpObject visible to the script as
// the item "dulp", lets the engine run the script to its end on the user's
// own thread, and hands every script error to the host program as one
// "Script Error:" line through PrintMessage. An error that the engine raised
// while compiling the script (its source names a "compilation error", as
// every engine's does) is followed by the line kScriptNotParsed: the script
// cannot start, and a host treats it as a test that cannot be parsed.
//
// One COM identity with two interfaces: IActiveScriptSite (primary) and
// IActiveScriptSiteWindow, which shares the primary's QueryInterface, AddRef
// and Release. Every interface method writes its trace line to the debug
// output on entry; failures to start an engine are traced and never reach
// the host. The frame, its engine and its script object belong to one
// virtual-user thread and count references with plain increments.
#ifndef DULP_SCRIPT_CSCRIPTEDFRAME_H
#define DULP_SCRIPT_CSCRIPTEDFRAME_H

#include "platform/ascript/ActiveScript.h"

class CSession;
class CDulpObject;

class CScriptedFrame final
    : public platform::ComObject<platform::IActiveScriptSite, platform::IActiveScriptSiteWindow> {
 public:
  // Room for a converted error description, terminator included.
  static constexpr int kErrorTextSize = 256;
  // The line that follows the Script Error line of a script that its engine
  // cannot compile.
  static constexpr char kScriptNotParsed[] = "the script cannot be parsed";

  // A count of 0: the maker takes the first reference.
  CScriptedFrame();

  // Chooses and creates the engine (".pl" PerlScript, else ".js" JScript,
  // else ".vbs" VBScript, case-sensitive and anywhere in scriptName), makes
  // the frame its site and loads the script from text, or from the file
  // scriptName when text is null. 1 on success, 0 after a traced failure.
  // Called again, it first closes and lets go of the engine it made before.
  int InitializeScriptedFrame(const char* scriptName, const char* text);

  // Makes the script object for user, adds it as "dulp" and runs the script
  // to its end.
  void RunScript(CSession* user);

  // Closes the engine (nothing without one); a failure is traced.
  void Close();

  // IActiveScriptSite.
  platform::HRESULT GetLCID(platform::LCID* lcid) override;
  platform::HRESULT GetItemInfo(platform::LPCOLESTR name, platform::DWORD returnMask,
                                platform::IUnknown** item, platform::ITypeInfo** typeInfo) override;
  platform::HRESULT GetDocVersionString(platform::BSTR* version) override;
  platform::HRESULT OnScriptTerminate(const platform::VARIANT* result,
                                      const platform::EXCEPINFO* excepInfo) override;
  platform::HRESULT OnStateChange(platform::SCRIPTSTATE state) override;
  platform::HRESULT OnScriptError(platform::IActiveScriptError* error) override;
  platform::HRESULT OnEnterScript() override;
  platform::HRESULT OnLeaveScript() override;

  // IActiveScriptSiteWindow.
  platform::HRESULT GetWindow(platform::HWND* window) override;
  platform::HRESULT EnableModeless(platform::BOOL enable) override;

  // What the frame holds, for tests.
  platform::IActiveScript* Engine() const { return engine_.Get(); }
  const platform::CLSID& EngineClsid() const { return engineClsid_; }
  const platform::OLECHAR* WideText() const { return wideText_; }

 private:
  ~CScriptedFrame() override;

  // The trace lines of the IUnknown that both interfaces share.
  void OnQueryInterface(const platform::ComInterfaceEntry* row) override;
  void OnAddRef() override;
  void OnRelease(int32_t countBefore) override;

  // Releases the engine's two interfaces (each only when held).
  void ReleaseEngine();
  // The script as UTF-16 into wideText_; 0 after a traced failure.
  int LoadText(const char* bytes);

  platform::ComPtr<platform::IActiveScript> engine_;
  platform::ComPtr<platform::IActiveScriptParse> parser_;
  platform::CLSID engineClsid_ = platform::CLSID_NULL;
  platform::ComPtr<CDulpObject> scriptObject_;
  platform::OLECHAR* wideText_ = nullptr;  // new[], NUL-terminated
};

// Formats "<label> (<line>,<position>): <description>" for the host, the
// description converted to the OEM code page and cut, at a character's
// boundary, to what kErrorTextSize bytes hold. A null description prints as
// empty. Answers the message channel's result.
int ReportScriptError(const char* label, int line, int position,
                      const platform::OLECHAR* description);

#endif  // DULP_SCRIPT_CSCRIPTEDFRAME_H
