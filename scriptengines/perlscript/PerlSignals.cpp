#include "scriptengines/perlscript/PerlSignals.h"

#include <string_view>

// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlApi.h"

namespace {

// Whether an element's key is one of the hooks that stay Perl's.
bool IsHookKey(pTHX_ MAGIC* mg) {
  STRLEN length = 0;
  const char* key = MgPV_const(mg, length);
  const std::string_view name(key, key != nullptr ? length : 0);
  return name == "__DIE__" || name == "__WARN__";
}

int SetElement(pTHX_ SV* sv, MAGIC* mg) {
  return IsHookKey(aTHX_ mg) ? Perl_magic_setsig(aTHX_ sv, mg) : 0;
}

int ClearElement(pTHX_ SV* sv, MAGIC* mg) {
  return IsHookKey(aTHX_ mg) ? Perl_magic_clearsig(aTHX_ sv, mg) : 0;
}

// An element keeps its value as a plain scalar would; no get: what was
// stored is what is read.
const MGVTBL kElementMagic = {nullptr, SetElement, nullptr, ClearElement,
                              nullptr, nullptr,    nullptr, nullptr};

int CopyToElement(pTHX_ SV*, MAGIC*, SV* element, const char* key, I32 keyLength);
int LocalizeHash(pTHX_ SV* hash, MAGIC* mg);

// The hash's magic: an element made in it gets kElementMagic, and so does
// every element of a `local %SIG`. A store of the whole hash sets each
// element, as Perl's does.
const MGVTBL kHashMagic = {nullptr, Perl_magic_setsigall, nullptr,       nullptr,
                           nullptr, CopyToElement,        nullptr,       LocalizeHash};
constexpr U8 kHashMagicFlags = MGf_COPY | MGf_LOCAL;

int CopyToElement(pTHX_ SV*, MAGIC*, SV* element, const char* key, I32 keyLength) {
  sv_magicext(element, nullptr, PERL_MAGIC_sigelem, &kElementMagic, key, keyLength);
  return 0;
}

int LocalizeHash(pTHX_ SV* hash, MAGIC* mg) {
  MAGIC* copy = sv_magicext(hash, mg->mg_obj, PERL_MAGIC_sig, &kHashMagic, nullptr, 0);
  copy->mg_flags |= kHashMagicFlags;
  return 0;
}

}  // namespace

void DetachSignalHash(pTHX) {
  HV* signals = get_hv("main::SIG", 0);
  if (signals == nullptr) return;
  MAGIC* hashMagic = mg_find(reinterpret_cast<SV*>(signals), PERL_MAGIC_sig);
  if (hashMagic == nullptr) return;
  hashMagic->mg_virtual = const_cast<MGVTBL*>(&kHashMagic);
  hashMagic->mg_flags |= kHashMagicFlags;
  hv_iterinit(signals);
  while (HE* entry = hv_iternext(signals)) {
    SV* element = HeVAL(entry);
    MAGIC* mg = mg_find(element, PERL_MAGIC_sigelem);
    if (mg == nullptr) continue;
    mg->mg_virtual = const_cast<MGVTBL*>(&kElementMagic);
    mg_magical(element);
  }
}
