#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/CHostInterface.h"
#include "testlang/ParamNode.h"
#include "testlang/SequenceItem.h"

namespace {

int32_t DULP_CALL Collect(void* context, const char* text) {
  static_cast<MessageLog*>(context)->lines.push_back(text);
  return 0;
}

std::string Text(const char* p) { return p != nullptr ? std::string(p) : std::string("NULL"); }

std::string Items(char** items, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < count; ++i) out += (i ? "|" : "") + Text(items[i]);
  return out;
}

std::string Piece(const ParamNode* p) {
  switch (p->kind) {
    case kParamNRand:
      return "NRand[" + std::to_string(p->a.n) + "," + std::to_string(p->b.n) + "," +
             Text(p->c.text) + "]";
    case kParamARand:
      return "ARand[" + std::to_string(p->a.n) + "," + std::to_string(p->b.n) + "]";
    case kParamLRand:
      return "LRand[" + Items(p->b.items, p->a.n) + "]";
    case kParamLiteral:
      return p->a.text != nullptr ? "lit[" + std::string(p->a.text) + "]" : "lit()";
    case kParamSeq:
      return "Seq[" + Text(p->e) + "," + std::to_string(p->b.n) + "," + std::to_string(p->c.n) +
             ",w" + std::to_string(p->d) + ",#" + std::to_string(p->a.n) + "]";
    case kParamUrlParam:
      return "UrlParam[" + Text(p->a.text) + "]";
    case kParamHidden:
      return "Hidden[" + Text(p->a.text) + "]";
    case kParamRegExp:
      return std::string("RegExp[") + (p->a.regex != nullptr ? "re," : "NULL,") +
             Text(p->b.text) + "]";
    case kParamFile:
      return "File[" + Text(p->a.text) + "," + Text(p->b.text) + "]";
    case kParamRxname:
      return std::string("rxname[") + (p->a.regex != nullptr ? "re," : "NULL,") +
             Text(p->b.text) + "]{" + DescribeParam(p->c.node) + "}";
    case kParamVar:
      return "var[" + Text(p->a.text) + "," + Text(p->b.text) + "]";
    case kParamClid:
      return "clid[" + Text(p->a.text) + "," + Text(p->b.text) + "]";
    case kParamList:
      return "list[" + std::to_string(p->a.n) + "," + Items(p->b.items, p->c.n) + ",#" +
             std::to_string(p->d) + "]";
  }
  return "?";
}

}  // namespace

MessageLog::MessageLog() { CHostInterface::Instance().SetOutFunc(this, &Collect); }
MessageLog::~MessageLog() { CHostInterface::Instance().SetOutFunc(nullptr, nullptr); }

std::string MessageLog::Joined() const {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "|" : "") + lines[i];
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dulp-testlang-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string full = Path(name);
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string DescribeParam(const ParamNode* param) {
  if (param == nullptr) return "NULL";
  std::string out = Text(param->name) + "=";
  for (const ParamNode* p = param; p != nullptr; p = p->nextPiece) {
    out += (p != param ? " & " : "") + Piece(p);
  }
  return out;
}

std::vector<std::string> DescribeParams(const ParamNode* head) {
  std::vector<std::string> out;
  for (const ParamNode* p = head; p != nullptr; p = p->nextParam) out.push_back(DescribeParam(p));
  return out;
}

std::vector<std::string> DescribeSequence(const SequenceItem* head) {
  std::vector<std::string> out;
  for (const SequenceItem* s = head; s != nullptr; s = s->next) {
    out.push_back(Text(s->text) + (s->args != nullptr ? "(" + std::string(s->args) : ""));
  }
  return out;
}

std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}
