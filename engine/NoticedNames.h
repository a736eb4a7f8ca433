// NoticedNames: the names that a run has already told the host about, so
// that a notice which every virtual user would send goes out once per name.
//
// Thread-safe: the virtual users ask from their own threads. The run's
// preparation clears it.
#ifndef DULP_ENGINE_NOTICEDNAMES_H
#define DULP_ENGINE_NOTICEDNAMES_H

#include <mutex>
#include <set>
#include <string>

class NoticedNames {
 public:
  // true the first time name is given since the last Clear, else false.
  // Throws std::bad_alloc.
  bool First(const char* name);
  void Clear();

 private:
  std::mutex lock_;
  std::set<std::string> names_;
};

#endif  // DULP_ENGINE_NOTICEDNAMES_H
