#include "engine/CTestSet.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/Messages.h"
#include "engine/ProxySetting.h"
#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "foundation/PrintableText.h"

namespace {

// Copies text into a field of `size` bytes; the caller has checked the length.
void CopyText(char* field, int32_t size, const char* text) {
  std::strncpy(field, text, static_cast<size_t>(size) - 1);
  field[size - 1] = '\0';
}

// Reads the decimal number at the start of text. False when the text does not
// start with a digit or the number does not fit in int32_t.
bool ReadLeadingDecimal(const char* text, int32_t* value) {
  if (!IsAsciiDigit(text[0])) return false;
  int64_t n = 0;
  for (const char* p = text; IsAsciiDigit(*p); ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(n);
  return true;
}

// Reads the leading integer the way the C library's text-to-integer
// conversion does (white space, an optional sign, digits), but tells a text
// without digits and a number beyond int32_t apart from a real value.
bool ReadLeadingInteger(const char* text, int32_t* value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!IsAsciiDigit(*p)) return false;
  int64_t n = 0;
  for (; IsAsciiDigit(*p); ++p) {
    n = n * 10 + (*p - '0');
    if (n > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) n = -n;
  if (n > INT32_MAX || n < INT32_MIN) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

bool EqualsIgnoringCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

void CTestSet::CopyDefaultTexts() {
  CopyText(server, kServerSize, "localhost");
  CopyText(uri, kUriSize, "/");
  CopyText(outfile, kOutfileSize, "%n-%s-%cx%r.xls");
  CopyText(httperrorsymbol, kErrorSymbolSize, "HTTPERR");
  CopyText(socketerrorsymbol, kErrorSymbolSize, "NETERR");
  CopyText(failerrorsymbol, kErrorSymbolSize, "FAIL");
  CopyText(timeouterrorsymbol, kErrorSymbolSize, "TIMEOUT");
  CopyText(proxymask, kProxyMaskSize, "192.168.$C2.$C1");
  CopyText(endofscript, kEndOfScriptSize, "[/script]");
}

void CTestSet::AddOption(const char* key, char type, void* target, int32_t maxLength,
                         OptionRange range) {
  OptionDescriptor** slot = options.FindOrAdd(key);
  *slot = new OptionDescriptor(key, type, maxLength, target, range);
}

void CTestSet::BuildOptionTable() {
  AddOption("clients", kOptionInteger, &clients);
  AddOption("requests", kOptionInteger, &requests);
  AddOption("server", kOptionString, server, kServerSize);
  AddOption("httpver", kOptionBit, &httpver);
  AddOption("sslver", kOptionInteger, &sslver);
  AddOption("port", kOptionInteger, &port, 0, kPortRange);
  AddOption("reportinfo", kOptionBoolean, &reportinfo);
  AddOption("printdate", kOptionBoolean, &reportinfo);
  AddOption("appendresult", kOptionBoolean, &appendresult);
  AddOption("summarytimes", kOptionBoolean, &summarytimes);
  AddOption("round", kOptionFloat, &round);
  AddOption("log", kOptionInteger, &log);
  AddOption("proxyemulation", kOptionBoolean, &proxyemulation);
  AddOption("proxymask", kOptionString, proxymask, kProxyMaskSize);
  AddOption("timeout", kOptionInteger, &timeout);
  AddOption("timestamp", kOptionBoolean, &timestamp);
  AddOption("sumredirecttime", kOptionBoolean, &sumredirecttime);
  AddOption("httperrorsymbol", kOptionString, httperrorsymbol, kErrorSymbolSize);
  AddOption("socketerrorsymbol", kOptionString, socketerrorsymbol, kErrorSymbolSize);
  AddOption("failerrorsymbol", kOptionString, failerrorsymbol, kErrorSymbolSize);
  AddOption("timeouterrorsymbol", kOptionString, timeouterrorsymbol, kErrorSymbolSize);
  AddOption("showbadresults", kOptionBoolean, &showbadresults);
  AddOption("secure", kOptionBoolean, &secure);
  AddOption("uri", kOptionString, uri, kUriSize);
  AddOption("method", kOptionMethod, &method);
  AddOption("keepalive", kOptionBoolean, &keepalive);
  AddOption("delay", kOptionInteger, &delay);
  AddOption("softdelay", kOptionBoolean, &softdelay);
  AddOption("outfile", kOptionString, outfile, kOutfileSize);
  AddOption("delaystart", kOptionInteger, &delaystart);
  AddOption("maxtime", kOptionInteger, &maxtime);
  AddOption("abortseq", kOptionBoolean, &abortseq);
  AddOption("noredir", kOptionBoolean, &noredir);
  AddOption("scriptfile", kOptionString, scriptfile, kScriptFileSize);
  AddOption("script", kOptionString, scriptfile, kScriptFileSize);
  AddOption("proxy", kOptionString, proxy, kProxySize);
  AddOption("proxynocache", kOptionInteger, &proxynocache);
  AddOption("projectname", kOptionString, projectname, kProjectNameSize);
  AddOption("description", kOptionString, description, kDescriptionSize);
  AddOption("endofscript", kOptionString, endofscript, kEndOfScriptSize);
  AddOption("nodetails", kOptionInteger, &nodetails);
  AddOption("maxrequests", kOptionInteger, &maxrequests);
  AddOption("nowait", kOptionInteger, &nowait);
  AddOption("exacttiminginterval", kOptionInteger, &exacttiminginterval);
  AddOption("ignoreerrors", kOptionBoolean, &ignoreerrors);
  AddOption("timingmode", kOptionInteger, &timingmode);
  AddOption("authorization", kOptionString, authorization, kAuthorizationSize);
  AddOption("authorizationtype", kOptionInteger, &authorizationtype);
  AddOption("maxspeed", kOptionInteger, &maxspeed);
  AddOption("logdir", kOptionString, logdir, kDirSize);
  AddOption("reportdir", kOptionString, reportdir, kDirSize);
  AddOption("objectiveid", kOptionInteger, &objectiveid);
  AddOption("customproxy", kOptionInteger, &customproxy);
  AddOption("bypassproxy", kOptionInteger, &bypassproxy);
  AddOption("proxyexceptions", kOptionString, proxyexceptions, kProxyExceptionsSize);
  AddOption("redirecttype", kOptionInteger, &redirecttype);
}

void CTestSet::DeleteOptionDescriptors() {
  // The walk has passed each node before it is returned, so deleting the
  // descriptor it points to is safe; the nodes themselves go with the table.
  options.StartWalk();
  while (auto* node = options.WalkNext()) {
    delete node->value;
    node->value = nullptr;
  }
  for (uint32_t i = 0; i < options.size; ++i) options.buckets[i].Clear();
  options.count = 0;
}

void CTestSet::SetTestName(const char* name) { CopyText(testName, kTestNameSize, name); }

// SetOption's work on the test set's own fields (testlang/CTestSetLifetime.cpp
// retunes the pages after "rate").
int CTestSet::SetOptionField(const char* key, const char* value) {
  if (key == nullptr) return 0;
  if (value == nullptr) value = "";
  if (EqualsIgnoringCase(key, "rate")) return SetRate(key, value);

  auto* node = options.Find(key);
  if (node == nullptr || node->value == nullptr) return 0;
  if (node->value->target == &timeout && !TimeoutAccepted(value)) return 0;
  if (node->value->target == proxy && !ProxyPortAccepted(value)) return 0;
  if (!SetTyped(*node->value, key, value)) return 0;
  if (customproxy == 0) RefreshSystemProxy();
  return 1;
}

int CTestSet::SetRate(const char* key, const char* value) {
  // r requests per hour become a think time of 3600000 / r milliseconds. A
  // value without a positive number defines no think time and is refused.
  int32_t perHour = 0;
  if (!ReadLeadingInteger(value, &perHour) || perHour <= 0) {
    PrintMessage("Integer number expected as a value of %s\n", key);
    return 0;
  }
  softdelay = 1;
  delay = 3600000 / perHour;
  return 1;
}

bool CTestSet::TimeoutAccepted(const char* value) {
  // A wait of no time would fail every page: every transfer waits at least
  // a second. A value that is no number is refused as any integer's is.
  int32_t seconds = 0;
  if (ReadLeadingDecimal(value, &seconds) && seconds < 1) {
    PrintMessage("timeout must be at least 1 s\n");
    return false;
  }
  return true;
}

bool CTestSet::ProxyPortAccepted(const char* value) {
  const ProxySettingParts parts = SplitProxySetting(value);
  const UrlAuthority& authority = parts.authority;
  // The port's digits end where the authority ends, at a byte no digit.
  int32_t port = 0;
  if (!authority.hasPort ||
      (ReadLeadingDecimal(authority.port.data(), &port) && kPortRange.Holds(port))) {
    return true;
  }
  // An "@" past the authority: a password with an unescaped "/" ended it
  // early, and what looks like the port may be part of the password. The
  // user information is never quoted.
  if (std::strchr(parts.rest, '@') != nullptr) {
    PrintMessage("The port of proxy must be a number from %d to %d; a '/' in its user "
                 "information is written %%2F\n", kPortRange.min, kPortRange.max);
    return false;
  }
  PrintMessage("The port of proxy must be a number from %d to %d, not '%s'\n", kPortRange.min,
               kPortRange.max, PrintableText(authority.port, kQuotedInputBytes).c_str());
  return false;
}

int CTestSet::SetTyped(const OptionDescriptor& option, const char* key, const char* value) {
  switch (option.type) {
    case kOptionInteger: {
      int32_t n = 0;
      if (ReadLeadingDecimal(value, &n) && option.range.Holds(n)) {
        *static_cast<int32_t*>(option.target) = n;
        return 1;
      }
      // A number that an option's own range leaves out is named with it.
      if (IsAsciiDigit(value[0]) && option.range.Narrowed()) {
        PrintMessage("Value of %s must be a number from %d to %d, not '%s'\n", key,
                     option.range.min, option.range.max,
                     PrintableText(value, kQuotedInputBytes).c_str());
        return 0;
      }
      PrintMessage("Integer number expected as a value of %s\n", key);
      return 0;
    }
    case kOptionBit:
      if (value[0] != '0' && value[0] != '1') {
        PrintMessage("Only 0 or 1 expected as a value of %s\n", key);
        return 0;
      }
      *static_cast<int32_t*>(option.target) = value[0] - '0';
      return 1;
    case kOptionBoolean: {
      int32_t* field = static_cast<int32_t*>(option.target);
      if (value[0] == '0' || EqualsIgnoringCase(value, "no") || EqualsIgnoringCase(value, "off")) {
        *field = 0;
      } else if (value[0] == '1' || EqualsIgnoringCase(value, "yes") ||
                 EqualsIgnoringCase(value, "on")) {
        *field = 1;
      } else {
        PrintMessage("Only 0,no,off,1,yes,on expected as a value of %s\n", key);
        return 0;
      }
      return 1;
    }
    case kOptionFloat: {
      // Read in the current numeric locale, as the test's numbers are
      // written. nan and inf are no usable rounding step.
      char* end = nullptr;
      double d = std::strtod(value, &end);
      if (end == value || !std::isfinite(d)) {
        PrintMessage("Floating point number expected as a value of %s\n", key);
        return 0;
      }
      *static_cast<double*>(option.target) = d;
      return 1;
    }
    case kOptionMethod: {
      int32_t* field = static_cast<int32_t*>(option.target);
      if (EqualsIgnoringCase(value, "GET")) {
        *field = 0;
      } else if (EqualsIgnoringCase(value, "POST")) {
        *field = 1;
      } else {
        PrintMessage("Only GET or POST expected as a value of %s\n", key);
        return 0;
      }
      return 1;
    }
    case kOptionString: {
      char* field = static_cast<char*>(option.target);
      field[0] = '\0';
      if (std::strlen(value) >= static_cast<size_t>(option.maxLength)) {
        PrintMessage("Value of %s cannot be longer than %d\n", key, option.maxLength);
        return 0;
      }
      CopyText(field, option.maxLength, value);
      return 1;
    }
    default:
      return 0;
  }
}
