#include "vuser/CSession.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "vuser/CResultRing.h"

namespace {

constexpr int32_t kLineBufferSize = 4096;

}  // namespace

const char kRandomAlphabet[] =
    "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {
// Computed by a static initialiser, as the library is loaded.
const int32_t gRandomAlphabetLength = InitRandomAlphabetLength();
}  // namespace

int32_t InitRandomAlphabetLength() {
  return static_cast<int32_t>(std::strlen(kRandomAlphabet));
}

int32_t RandomAlphabetLength() {
  // A caller running before the static initialiser still gets the length.
  return gRandomAlphabetLength != 0 ? gRandomAlphabetLength : InitRandomAlphabetLength();
}

const char* SequenceKindName(int32_t kind) {
  switch (kind) {
    case InitSeq: return "InitSeq";
    case TestSeq: return "TestSeq";
    case FinalSeq: return "FinalSeq";
    default: return "";
  }
}

CSession::CSession() {
  // A constructor that fails part-way runs no destructor: release what was
  // made before passing the failure on.
  try {
    response = DynBufAlloc(8192);
    request = DynBufAlloc(1024);
    body = DynBufAlloc(4096);
    lastPage = DynBufAlloc(8192);
    lineBuffer = static_cast<char*>(std::calloc(kLineBufferSize, 1));
    if (lineBuffer == nullptr) throw std::bad_alloc();
    lineBufferSize = kLineBufferSize;
  } catch (...) {
    FreeBuffers();
    throw;
  }
  Reset();
}

void CSession::FreeCookies() { cookies.Clear(); }

CSession::~CSession() {
  Reset();
  CloseLog();
  FreeCookies();
  FreeBuffers();
  // Page copies: first their strings and buffers, then the pages with keys.
  pages.StartWalk();
  while (auto* node = pages.WalkNext()) node->value.FreeStrings();
  pages.FreeBuckets();
  variables.FreeBuckets();
  DropIdleConnection();
}

void CSession::FreeBuffers() {
  std::free(lineBuffer);
  lineBuffer = nullptr;
  lineBufferSize = 0;
  DynBufFree(response);
  DynBufFree(request);
  DynBufFree(body);
  DynBufFree(lastPage);
  response = request = body = lastPage = nullptr;
}

void CSession::Reset() {
  pagesMade = 0;
  iterations = 0;
  referrer.clear();
  lastHost.clear();
  lastPort = 0;
  results.Reset();
  bytesSent = 0;
  bytesReceived = 0;
  sendTime = 0.0;
  receiveTime = 0.0;
  pageRequestsMark = 0;
  pageStatuses.clear();
}

bool CSession::GrowLineBuffer(int32_t size) {
  if (size <= lineBufferSize) return true;
  char* grown = static_cast<char*>(std::realloc(lineBuffer, static_cast<size_t>(size)));
  if (grown == nullptr) return false;
  std::memset(grown + lineBufferSize, 0, static_cast<size_t>(size - lineBufferSize));
  lineBuffer = grown;
  lineBufferSize = size;
  return true;
}

void CSession::DropIdleConnection() {
  if (idleConnection == nullptr) return;
  idleConnection->Close();
  delete idleConnection;
  idleConnection = nullptr;
}
