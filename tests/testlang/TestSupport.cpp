#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <variant>

#include "engine/CHostInterface.h"
#include "testlang/ParamNode.h"
#include "testlang/SequenceItem.h"

namespace {

int32_t DULP_CALL Collect(void* context, const char* text) {
  static_cast<MessageLog*>(context)->lines.push_back(text);
  return 0;
}

std::string Text(const std::optional<std::string>& text) { return text.value_or("NULL"); }

std::string Regex(const std::unique_ptr<CRegex>& regex) {
  return regex != nullptr ? "re," : "NULL,";
}

std::string Items(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + items[i];
  return out;
}

std::string Piece(const ParamNode* p) {
  return std::visit(
      ParamVisitor{
          [](const NRandWords& w) {
            return "NRand[" + std::to_string(w.min) + "," + std::to_string(w.max) + "," + w.prefix +
                   "]";
          },
          [](const ARandWords& w) {
            return "ARand[" + std::to_string(w.minLength) + "," + std::to_string(w.maxLength) + "]";
          },
          [](const LRandWords& w) { return "LRand[" + Items(w.items) + "]"; },
          [](const LiteralWords& w) { return !w.text.empty() ? "lit[" + w.text + "]" : "lit()"; },
          [](const SeqWords& w) {
            return "Seq[" + w.prefix + "," + std::to_string(w.start) + "," +
                   std::to_string(w.step) + ",w" + std::to_string(w.width) + ",#" +
                   std::to_string(w.counter) + "]";
          },
          [](const UrlParamWords& w) { return "UrlParam[" + w.field + "]"; },
          [](const HiddenWords& w) { return "Hidden[" + w.field + "]"; },
          [](const RegExpWords& w) { return "RegExp[" + Regex(w.regex) + w.tmpl + "]"; },
          [](const FileWords& w) { return "File[" + w.path + "," + Text(w.type) + "]"; },
          [](const RxnameWords& w) {
            return "rxname[" + Regex(w.regex) + w.nameTemplate + "]{" +
                   DescribeParam(w.value.get()) + "}";
          },
          [](const VarWords& w) { return "var[" + w.name + "," + Text(w.defaultText) + "]"; },
          [](const ClidWords& w) { return "clid[" + w.prefix + "," + w.suffix + "]"; },
          [](const ListWords& w) {
            return "list[" + std::to_string(w.mode) + "," + Items(w.items) + ",#" +
                   std::to_string(w.counter) + "]";
          },
      },
      p->words);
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
  std::string out = param->name + "=";
  for (const ParamNode* p = param; p != nullptr; p = p->nextPiece.get()) {
    out += (p != param ? " & " : "") + Piece(p);
  }
  return out;
}

std::vector<std::string> DescribeParams(const ParamNode* head) {
  std::vector<std::string> out;
  for (const ParamNode* p = head; p != nullptr; p = p->nextParam.get()) {
    out.push_back(DescribeParam(p));
  }
  return out;
}

std::vector<std::string> DescribeParams(const std::unique_ptr<ParamNode>& head) {
  return DescribeParams(head.get());
}

std::vector<std::string> DescribeSequence(const SequenceItem* head) {
  std::vector<std::string> out;
  for (const SequenceItem* s = head; s != nullptr; s = s->next) {
    std::string text = s->text != nullptr ? s->text : "NULL";
    out.push_back(text + (s->args != nullptr ? "(" + std::string(s->args) : ""));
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
