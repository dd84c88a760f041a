/*
 * Checks the SAFEARRAY and VARIANT functions: array bounds, lock counting, deep copies and
 * refusals. The array tests establish the rules on which the variant tests then build, since a
 * variant that holds an array passes on the array's refusal to be destroyed while locked. Byte
 * arrays come mostly from one helper, and the test that receives an array has to destroy it or
 * clear the variant that owns it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/Variant.h"
#include "platform/base/WinError.h"

namespace {

// Builds an unlocked byte array holding the values; the caller owns it. The checks are EXPECT_EQ
// because gtest's ASSERT macros need a function that returns void.
SAFEARRAY* Bytes(std::initializer_list<BYTE> values, LONG lower = 0) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(values.size()));
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  std::memcpy(data, values.begin(), values.size());
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  return psa;
}

TEST(SafeArray, ByteVectorHasItsShapeAndZeroedData) {
  // The arguments are the lower bound and the count, so the valid indices run from 5 to 5 + 3 - 1
  // = 7.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 5, 3);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
  LONG lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 7);
  // Dimensions count from 1, so both 2 and 0 lie outside this one-dimensional array.
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lower), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 0, &upper), DISP_E_BADINDEX);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);
  const BYTE* data = static_cast<const BYTE*>(psa->pvData);
  // The OR is zero only if all three bytes are.
  EXPECT_EQ(data[0] | data[1] | data[2], 0);

  BYTE value = 0x5A;
  LONG index = 7;
  EXPECT_EQ(SafeArrayPutElement(psa, &index, &value), S_OK);
  index = 8;
  EXPECT_EQ(SafeArrayPutElement(psa, &index, &value), DISP_E_BADINDEX);
  index = 4;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &value), DISP_E_BADINDEX);
  // Index 7 lies at offset 7 - 5 = 2 of the data; the refused writes and reads around it left this
  // byte alone.
  EXPECT_EQ(data[2], 0x5A);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
  // An empty array has its upper bound one below the lower: 0 + 0 - 1.
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 2), nullptr) << "only fixed-size elements";
}

TEST(SafeArray, LockCountGuardsDestroyAndRedim) {
  SAFEARRAY* psa = Bytes({1, 2, 3});
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &a), S_OK);
  ASSERT_EQ(SafeArrayAccessData(psa, &b), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(psa->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  // Ten elements from index 0, against the three that the array has now.
  SAFEARRAYBOUND bound{10, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &bound), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // The two accesses are used up, so a third release is an error and must not take the count below
  // zero.
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(static_cast<const BYTE*>(psa->pvData)[2], 3) << "a refused destroy frees nothing";
  // Growing keeps the three old bytes and zeroes the new ones, as offsets 2 and 9 show.
  EXPECT_EQ(SafeArrayRedim(psa, &bound), S_OK);
  EXPECT_EQ(psa->rgsabound[0].cElements, 10u);
  EXPECT_EQ(static_cast<const BYTE*>(psa->pvData)[2], 3);
  EXPECT_EQ(static_cast<const BYTE*>(psa->pvData)[9], 0);
  // A fixed-size array refuses resizing with the same code as a locked one, although its lock
  // count is 0, yet it can still be destroyed.
  psa->fFeatures |= FADF_FIXEDSIZE;
  EXPECT_EQ(SafeArrayRedim(psa, &bound), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(Variant, CopyIsDeepForStringsAndArrays) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"LCD line");
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = Bytes({9, 8, 7}, 0);

  VARIANT textCopy, arrayCopy;
  VariantInit(&textCopy);
  VariantInit(&arrayCopy);
  ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
  ASSERT_EQ(VariantCopy(&arrayCopy, &array), S_OK);
  EXPECT_NE(textCopy.bstrVal, text.bstrVal);
  EXPECT_NE(arrayCopy.parray, array.parray);
  // The originals change after the copy, so a copy that shared their memory would show the change.
  text.bstrVal[0] = L'X';
  static_cast<BYTE*>(array.parray->pvData)[0] = 0;
  EXPECT_STREQ(textCopy.bstrVal, L"LCD line");
  EXPECT_EQ(static_cast<const BYTE*>(arrayCopy.parray->pvData)[0], 9);
  EXPECT_EQ(arrayCopy.vt, VT_ARRAY | VT_UI1);

  // Copying over a variant that owns something frees the old content.
  ASSERT_EQ(VariantCopy(&textCopy, &array), S_OK);
  EXPECT_EQ(textCopy.vt, VT_ARRAY | VT_UI1);
  // Copying a variant onto itself must succeed; freeing the target first would destroy the source.
  EXPECT_EQ(VariantCopy(&text, &text), S_OK);

  for (VARIANT* v : {&text, &array, &textCopy, &arrayCopy}) {
    EXPECT_EQ(VariantClear(v), S_OK);
    EXPECT_EQ(v->vt, VT_EMPTY);
  }
}

TEST(Variant, ClearRefusesWhatItCannotFreeAndKeepsTheVariant) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = Bytes({1});
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  // A refused clear leaves type and array in place, so the owner can unlock the array and clear
  // again.
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  VARIANT copy;
  VariantInit(&copy);
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  // The failed copy leaves its target empty, which lets it be used again below.
  EXPECT_EQ(copy.vt, VT_EMPTY);

  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I8;
  // The value needs more than 32 bits, so a copy of the lower half alone would be noticed.
  number.llVal = -1234567890123LL;
  ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
  EXPECT_EQ(copy.llVal, -1234567890123LL);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
