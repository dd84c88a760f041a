// The stand-in of the maker's image-processing class: an in-process server whose IZELModule
// answers the option check as a test chose (ImageProcessingControl.h); Configure and Produce
// are not offered.
#include <atomic>
#include <new>

#include "interfaces/IZELModule.h"
#include "platform/com/ComObject.h"
#include "platform/com/DescribedDispatch.h"
#include "servers/InprocClassFactory.h"
#include "servers/imageprocessing/ImageProcessingControl.h"

namespace {

// The value is above the largest signed 32-bit number, so the cast keeps its bits and lets it
// compare equal to the signed lCC.
constexpr LONG kCheckOem = static_cast<LONG>(0x80000023u);
// Shared by all instances in the module: an answer chosen before or after an object is created
// applies to its next Control call.
std::atomic<HRESULT> g_result{S_OK};
std::atomic<VARIANT_BOOL> g_value{VARIANT_FALSE};

class ImageProcessingModule final : public lmn45::com::RefCounted<lmn45::com::DescribedDispatch<IZELModule>> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IZELModule*>(this), riid, ppv, {IID_IZELModule, IID_IDispatch});
  }
  HRESULT raw_Control(LONG lCC, BSTR, BSTR* pstrXMLOut, VARIANT*, VARIANT* pvBufOut) override {
    if (pstrXMLOut) *pstrXMLOut = nullptr;
    if (lCC != kCheckOem) return E_NOTIMPL;
    if (pvBufOut) {
      // Frees what the caller's VARIANT held, so it must come in initialized. The value is written
      // even when the chosen HRESULT is a failure.
      VariantClear(pvBufOut);
      pvBufOut->vt = VT_BOOL;
      pvBufOut->boolVal = g_value.load();
    }
    return g_result.load();
  }
  HRESULT raw_Configure(LONG, IUnknown*, LONG, IUnknown*, BSTR) override { return E_NOTIMPL; }
  HRESULT raw_Produce(IUnknown*) override { return E_NOTIMPL; }
};

}  // namespace

// The extern "C" linkage keeps the exported name equal to kZelIpmSetOemAnswer, by which tests look
// it up.
extern "C" LMN45_EXPORT void ZELIPM_SetOEMAnswer(HRESULT result, VARIANT_BOOL value) {
  g_result = result;
  g_value = value;
}

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  // Static, so the class object outlives this call and pointers to it stay valid.
  static lmn45::outside::InprocClassFactory<ImageProcessingModule> factory;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, kZelIpmClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

// Never agrees to unload, so the chosen answer and the looked-up function pointer stay valid
// between objects.
extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
