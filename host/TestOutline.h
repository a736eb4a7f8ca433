// TestOutline: what dulp needs to know of a test before its run, read from
// the test text the way the engine reads it.
//
// The engine's exports set options but never hand one back, so dulp reads
// for itself the few things it checks or names: the script a script-mode
// test runs, whether the test has a [script] section for an "$inline" name,
// which variables its "$gvar(" calls read, and the folders that the run
// writes its results file and its logs into. It follows the engine's line
// rules (line ends, trimming, comments, "$gvar(" substitution, sections, the
// [general] lines with their lower-cased keys, the end line of the [script]
// section) and its [includes], but it is no parser: it runs only on a text
// the engine has accepted, and where it cannot follow the engine (an
// included file it cannot read, includes nested too deep) it says so, and
// dulp then checks nothing.
#ifndef DULP_HOST_TESTOUTLINE_H
#define DULP_HOST_TESTOUTLINE_H

#include <map>
#include <set>
#include <string>
#include <vector>

// The command line's variables as the engine takes them: an argument that
// begins with '-' or '/' and holds a '=' defines the name between that first
// character and the '='; a later one of the same name replaces it.
using Variables = std::map<std::string, std::string>;

struct TestOutline {
  bool complete = true;               // every included file was read
  std::string scriptfile;             // the last value given to scriptfile or script
  bool hasScriptSection = false;      // a [script] section holds a line
  std::string endofscript = "[/script]";
  std::set<std::string> variablesRead;  // the names of the "$gvar(" calls
  std::string reportdir;              // the last values given to these options
  std::string logdir;
  std::string log = "0";

  // Reads the test text (up to its first NUL, past a UTF-8 byte order mark
  // at its start) with the command line's variables.
  static TestOutline Read(const std::string& text, const Variables& variables);
  // Applies the --set settings, KEY=VALUE texts with the key as given.
  void ApplySettings(const std::vector<const char*>& settings);
  // Takes one option of a [general] line (key lower-cased) or of --set.
  void TakeOption(const std::string& key, const std::string& value);
  // Whether the users write logs: log's leading number is not 0, as the
  // engine reads it.
  bool LogOn() const;
};

// The line of the test text that holds the byte at offset, counted from 1
// as the engine counts lines: CR, LF and CR LF each end one.
int TestLineOf(const std::string& text, size_t offset);

// The variables that these -NAME=VALUE arguments define.
Variables CommandLineVariables(const std::vector<std::string>& variableArgs);

#endif  // DULP_HOST_TESTOUTLINE_H
