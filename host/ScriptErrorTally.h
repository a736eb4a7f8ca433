// ScriptErrorTally: the script errors of a run, each distinct text once with
// the number of users that reported it.
//
// The engine sends a "Script Error:" line for every error of every user,
// from the users' threads, so a syntax error of a script arrives once a
// user. dulp shows each distinct line once, after the run, with its count.
// A script that its engine cannot compile is followed by one more line of
// every user, which the tally keeps as a flag: such a test cannot start.
// Not thread-safe: the caller holds its own lock.
#ifndef DULP_HOST_SCRIPTERRORTALLY_H
#define DULP_HOST_SCRIPTERRORTALLY_H

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ScriptErrorTally {
 public:
  // Whether an engine message is a script error, or the line that says the
  // script cannot be parsed.
  static bool IsScriptError(const char* text);

  // One report of text by the user whose thread sent it.
  void Add(const char* text, std::thread::id user);
  bool Empty() const { return entries_.empty(); }
  // Whether a user said that the script cannot be parsed.
  bool Unparsed() const { return unparsed_; }

  // "SCRIPT: TEXT (N users)" a distinct text, in the order of their first
  // reports; without a script name, "TEXT (N users)".
  std::vector<std::string> Lines(const std::string& scriptName) const;

 private:
  struct Entry {
    std::string text;
    std::set<std::thread::id> users;
  };
  std::vector<Entry> entries_;
  std::map<std::string, size_t> index_;  // text -> its entry
  bool unparsed_ = false;
};

#endif  // DULP_HOST_SCRIPTERRORTALLY_H
