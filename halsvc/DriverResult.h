// The driver's result documents ("<Result><ErrorCode>..</ErrorCode><Description>..</Description>
// </Result>") as the scanner object reads them with its result store.
#pragma once

#include <string>

#include "common/xml/MSXML6StoreSTL.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// Parses text into the store and puts its cursor on the root element, so that the absolute
// paths of the document answer (a store has no context right after a parse). False when the
// text does not parse.
bool ParseDriverDocument(MSXML6StoreSTL& store, const std::wstring& text);

// /Result/ErrorCode of a result document as a number; 1 when the text does not parse or has
// no such element.
DWORD ResultErrorCode(const std::wstring& result);

}  // namespace lmn45::halsvc
