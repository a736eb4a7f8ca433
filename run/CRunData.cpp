#include "run/CRunData.h"

#include "engine/CTestSet.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"

CRunData::CRunData(int32_t n)
    : users(n > 0 ? n : 0),
      sessions(new CSession[static_cast<size_t>(users)]),
      threads(new platform::Handle[static_cast<size_t>(users)]()) {}

CRunData::~CRunData() {
  for (int32_t s = 0; s < users; ++s) FreeUserRunData(pages, sessions[s]);
}

void CRunData::Free(CRunData* data) { delete data; }

void AttachRunData(CTestSet& set, int32_t users) {
  set.FreeRunData();
  set.runData = {new CRunData(users), &CRunData::Free};
  CRunData& data = *set.runData;
  set.sessions = data.sessions.get();
  set.threads = data.threads.get();
  set.runClients = data.users;
  for (int32_t s = 0; s < data.users; ++s) {
    set.sessions[s].index = s;
    set.sessions[s].testSet = &set;
  }
}

void FreeUserRunData(int32_t pages, CSession& user) {
  delete[] user.iterationTimes;
  user.iterationTimes = nullptr;
  if (user.timings != nullptr) {
    for (int32_t k = 0; k < pages; ++k) delete[] user.timings[k];
    delete[] user.timings;
    user.timings = nullptr;
  }
  delete user.resultRing;  // empties itself first
  user.resultRing = nullptr;
  delete[] user.statMin;
  delete[] user.statMax;
  delete[] user.statCount;
  delete[] user.statSum;
  user.statMin = user.statMax = user.statCount = nullptr;
  user.statSum = nullptr;
  delete[] user.seqCounters;
  user.seqCounters = nullptr;
}
