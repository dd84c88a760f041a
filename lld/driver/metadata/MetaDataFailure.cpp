/*
 * Puts the step behind the common opening and logs it; without a log the result is still false.
 */
#include "lld/driver/metadata/MetaDataFailure.h"

namespace lmn45::lld::metadata {

bool MetaDataFailure(CLogClient* log, const wchar_t* step, const std::wstring& argument) {
  if (log != nullptr) {
    const std::wstring format = std::wstring(L"GenerateMetaData failed because ") + step;
    LOG_ERROR_OF(*log, format.c_str(), argument.c_str());
  }
  return false;
}

}  // namespace lmn45::lld::metadata
