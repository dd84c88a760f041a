// The in-process HAL as the source module of a chain: Configure (cancel check, settings, the
// Meta buffer), Produce (the page read into the host's raster blocks, the Meta block handed to
// the payload by side code, cancel) against the scripted service class and the raster memory
// manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halinproc/InProcIds.h"
#include "halinproc/tests/InProcFixture.h"
#include "interfaces/IZELModule.h"
#include "platform/com/RegistryText.h"
#include "platform/thread/Thread.h"
#include "servers/rastermm/RasterMM.h"
#include "servers/rastermm/testing/RasterMMInstall.h"
#include "servers/rastermm/testing/TestCancelCheck.h"

namespace {

using namespace lmn45::halinproc::testing;
using lmn45::rastermm::testing::CTestCancelCheck;

// What Produce answers when the read itself succeeded but the Meta header points outside the
// buffer.
constexpr HRESULT kBadMetaBlock = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// m_hal and m_module are two interfaces of one object. Whoever replaces m_hal must query m_module
// again, as BindAndLock() does, or the test would configure one object and bind another.
class ImageSource : public InProc {
 protected:
  void SetUp() override {
    InProc::SetUp();
    ASSERT_TRUE(lmn45::rastermm::testing::InstallRasterMemoryManager());
    m_module = _com_ptr_t<IZELModule>(m_hal);
    ASSERT_TRUE(m_module);
  }
  void TearDown() override {
    // Let go before the base tears down, so that this reference does not keep the object alive
    // past it.
    m_module = nullptr;
    InProc::TearDown();
  }

  // A new object, bound and locked.
  void BindAndLock() {
    // Replaces the object in m_hal, so a test that needs the earlier one must hold its own pointer
    // first. A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(m_hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    m_module = _com_ptr_t<IZELModule>(m_hal);
    ASSERT_EQ(Control(14, kBinding), S_OK);
    LONG status = 0;
    ASSERT_EQ(m_hal->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
  }
  HRESULT Configure(IUnknown* precursor, IUnknown* cancel, const wchar_t* settings) {
    CComBSTR text(settings);
    // Null settings are passed as a null BSTR and not as an empty text, which is what the "no
    // settings" check needs.
    return m_module->raw_Configure(0, precursor, 0, cancel, settings ? text.m_str : nullptr);
  }
  // RasterBlocks over a new buffer of the name: four blocks of 4096 bytes.
  static IRasterBlocksPtr Payload(const wchar_t* name) {
    IVBufferPtr buffer;
    IRasterBlocksPtr blocks;
    EXPECT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
    if (!buffer) return blocks;
    CComBSTR text(name);
    // 20480 bytes: the four blocks take 16384, and another 4096 are left beside them. Failures
    // here are EXPECTs because ASSERT cannot be used in a function that returns a value; the
    // caller may get a null pointer.
    EXPECT_EQ(buffer->raw_Create(4 * 4096 + 4096, text), S_OK);
    EXPECT_EQ(blocks.CreateInstance(CLSID_RasterBlocks), S_OK);
    if (!blocks) return blocks;
    EXPECT_EQ(blocks->raw_AttachBuffer(buffer.GetInterfacePtr()), S_OK);
    EXPECT_EQ(blocks->raw_Allocate(4096, 4), S_OK);
    return blocks;
  }
  static std::wstring Metadata(IRasterBlocks* blocks) {
    IRasterBlockDescriptorPtr descriptor(blocks, 0);
    CComBSTR xml;
    // A missing descriptor, a failed call and a null text all give L"", so the tests read an empty
    // result as "no text was handed over".
    if (!descriptor || FAILED(descriptor->raw_GetMetadata(&xml)) || !xml.m_str) return L"";
    return std::wstring(xml.m_str);
  }
  static std::vector<BYTE> Background(IRasterBlocks* blocks, bool front) {
    BYTE* data = nullptr;
    ULONG count = 0;
    HRESULT hr = front ? blocks->raw_GetFrontBackground(&data, &count) : blocks->raw_GetBackBackground(&data, &count);
    if (FAILED(hr) || !data) return {};
    // The bytes are copied out, so results can be compared by value. A failure and a side without
    // data both give an empty vector.
    return std::vector<BYTE>(data, data + count);
  }
  // The name of the metadata buffer the last Read was sent with.
  static std::wstring MetaNameOf(const std::wstring& record) {
    // For "Read Raster1 Meta7 3", read is 0, the search from 5 finds the blank at 12 and then the
    // one at 18, and the five characters between them are "Meta7". Only the last Read of the
    // record counts, and the names must hold no blanks.
    size_t read = record.rfind(L"Read ");
    if (read == std::wstring::npos) return L"";
    size_t first = record.find(L' ', read + 5), second = record.find(L' ', first + 1);
    return record.substr(first + 1, second - first - 1);
  }

  _com_ptr_t<IZELModule> m_module;
};

std::vector<BYTE> Bytes(size_t count, BYTE value) { return std::vector<BYTE>(count, value); }
// The background pattern expected from the scripted service: count / 2 bytes of 0xAA, the rest
// 0xBB. An odd count puts the extra byte in the second part, so 7 gives three of 0xAA and four of
// 0xBB.
std::vector<BYTE> Halves(size_t count) {
  std::vector<BYTE> bytes = Bytes(count / 2, 0xAA);
  bytes.resize(count, 0xBB);
  return bytes;
}

// Each case reads two pages with one new object: a good page with text and both backgrounds, then
// the page under test. Whatever the object wrongly kept from the first page would show up in the
// second payload.
TEST_F(ImageSource, ProduceHandsOverWhatThisReadWroteBySideCode) {
  const struct {
    const char* name;
    HRESULT side, dataSize, mode, readResult;
    HRESULT produced;
    bool metadata;  // the page's text reaches the descriptor
    // The backgrounds expected on each side. With side code 2 and 7 bytes each side gets 7 / 2 =
    // 3, and the last byte goes to neither.
    std::vector<BYTE> front, back;
  } cases[] = {
      {"side 0: all to the front", 0, 1000, kMetaWrite, S_OK, S_OK, true, Halves(1000), {}},
      {"side 1: all to the back", 1, 1000, kMetaWrite, S_OK, S_OK, true, {}, Halves(1000)},
      {"side 2: the halves", 2, 1000, kMetaWrite, S_OK, S_OK, true, Bytes(500, 0xAA), Bytes(500, 0xBB)},
      {"side 2, odd count: two halves of count / 2", 2, 7, kMetaWrite, S_OK, S_OK, true, Bytes(3, 0xAA), {0xBB, 0xBB, 0xBB}},
      {"no background data", 2, 0, kMetaWrite, S_OK, S_OK, true, {}, {}},
      {"an unknown side code hands no data", 5, 100, kMetaWrite, S_OK, S_OK, true, {}, {}},
      {"a failed read's Meta block is handed over", 0, 10, kMetaWrite, E_FAIL, E_FAIL, true, Halves(10), {}},
      {"a text with a null inside is handed over up to it", 0, 10, kMetaEmbeddedNull, S_OK, S_OK, true, Halves(10), {}},
      {"a read that wrote no Meta block hands nothing", 0, 10, kMetaNone, S_OK, S_OK, false, {}, {}},
      {"a failed read that wrote none hands nothing", 0, 10, kMetaNone, E_FAIL, E_FAIL, false, {}, {}},
      {"text past the buffer's end", 0, 10, kMetaTextTooLong, S_OK, kBadMetaBlock, false, {}, {}},
      {"data past the buffer's end", 0, 10, kMetaDataTooLong, S_OK, kBadMetaBlock, false, {}, {}},
      {"a data offset that wraps around", 0, 10, kMetaDataOffsetWraps, S_OK, kBadMetaBlock, false, {}, {}},
  };
  int page = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BindAndLock();
    ASSERT_EQ(Configure(nullptr, nullptr, L"<S/>"), S_OK);
    // The page before: a good Meta block with a background for both sides.
    Script(kKeyRead, S_OK);
    Script(kKeyMetaMode, kMetaWrite);
    Script(kKeyMetaSide, 2);
    Script(kKeyMetaData, 20);
    // The counter gives every payload buffer a name of its own across the cases, such as
    // RasterBefore0 and Raster0, then RasterBefore1 and Raster1.
    std::wstring before = L"RasterBefore" + std::to_wstring(page), name = L"Raster" + std::to_wstring(page++);
    IRasterBlocksPtr previous = Payload(before.c_str());
    ASSERT_EQ(m_module->raw_Produce(previous.GetInterfacePtr()), S_OK);
    std::wstring previousText = Metadata(previous.GetInterfacePtr());
    // Without a text on the first page, the later check that nothing of it is left would prove
    // nothing.
    EXPECT_EQ(previousText.rfind(L"<Operation n=", 0), 0u) << "the page before got its text";
    Script(kKeyRead, c.readResult);
    Script(kKeyMetaMode, c.mode);
    Script(kKeyMetaSide, c.side);
    Script(kKeyMetaData, c.dataSize);
    // Drops the lines recorded so far, so that the comparison below sees this page's Read alone.
    Record();
    IRasterBlocksPtr payload = Payload(name.c_str());
    // A failed read keeps its own error even when its Meta block is handed over; the Meta error
    // shows in the cases whose read succeeded.
    EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), c.produced);
    std::wstring record = Record();
    std::wstring meta = MetaNameOf(record);
    EXPECT_EQ(record, L"Read " + name + L" " + meta + L" 3\n");
    std::wstring text = Metadata(payload.GetInterfacePtr());
    if (c.metadata) {
      EXPECT_EQ(text.rfind(L"<Operation n=", 0), 0u) << "this page's text";
      // The text ends in an accented letter and a character that needs two units in UTF-16, so a
      // conversion that drops or splits either one fails here.
      const std::wstring end = L"\" t=\"\u00E9\U0001F600\"/>";
      EXPECT_TRUE(text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
          << "the whole text, as the service wrote it, and nothing after a null";
      // The service's text differs from read to read, so an equal text would be the previous
      // page's.
      EXPECT_NE(text, previousText);
    } else {
      EXPECT_EQ(text, L"") << "nothing of the page before";
    }
    EXPECT_EQ(Background(payload.GetInterfacePtr(), true), c.front);
    EXPECT_EQ(Background(payload.GetInterfacePtr(), false), c.back);
    ULONGLONG filled = 0;
    EXPECT_EQ(payload->raw_GetFilled(&filled), S_OK);
    // Checked in every case: neither a failed read nor a bad Meta block takes away the raster
    // bytes that already arrived.
    EXPECT_EQ(filled, kRasterBytes) << "the page reached the host's blocks";
  }
}

TEST_F(ImageSource, EachObjectHasAMetaBufferOfItsOwn) {
  BindAndLock();
  // Holds the first object while BindAndLock() replaces both members, so that two Meta buffers
  // exist at the same time.
  _com_ptr_t<IZELModule> first = m_module;
  _com_ptr_t<IZELHAL> firstHal = m_hal;
  ASSERT_EQ(Configure(nullptr, nullptr, L"<S/>"), S_OK);
  BindAndLock();
  ASSERT_EQ(Configure(nullptr, nullptr, L"<S/>"), S_OK);
  IRasterBlocksPtr a = Payload(L"RasterA"), b = Payload(L"RasterB");
  Script(kKeyMetaData, 0);
  Record();
  ASSERT_EQ(first->raw_Produce(a.GetInterfacePtr()), S_OK);
  // The record is taken after each Produce, because MetaNameOf() would find only the later of two
  // reads.
  std::wstring nameA = MetaNameOf(Record());
  ASSERT_EQ(m_module->raw_Produce(b.GetInterfacePtr()), S_OK);
  std::wstring nameB = MetaNameOf(Record());
  EXPECT_NE(nameA, nameB);
  EXPECT_NE(nameA, L"None");
  EXPECT_NE(nameB, L"None");
  EXPECT_NE(Metadata(a.GetInterfacePtr()), Metadata(b.GetInterfacePtr()));
  // The first object reads again after the second was configured and used, and must still send its
  // own buffer's name.
  ASSERT_EQ(first->raw_Produce(a.GetInterfacePtr()), S_OK);
  EXPECT_EQ(MetaNameOf(Record()), nameA) << "later Configure and Produce calls keep the object's buffer";
}

TEST_F(ImageSource, ConfigureChecksAndTheSettingsStep) {
  BindAndLock();
  Record();
  IRasterBlocksPtr payload = Payload(L"Raster");
  // The false hands over the reference that the new object starts with; adding another would leak
  // it.
  _com_ptr_t<CTestCancelCheck> cancel(new CTestCancelCheck, false);
  EXPECT_EQ(Configure(payload.GetInterfacePtr(), cancel.GetInterfacePtr(), L"<S/>"), E_INVALIDARG) << "a precursor";
  EXPECT_EQ(Configure(nullptr, cancel.GetInterfacePtr(), nullptr), E_INVALIDARG) << "no settings";
  EXPECT_EQ(Record(), L"") << "nothing sent";
  ASSERT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), S_OK);
  // Both refused calls came with the cancel check, and the one Produce asked it once. So Configure
  // stores the check before it looks at the other arguments.
  EXPECT_EQ(cancel->Asked(), 1) << "the refused Configure still took the cancel check";
  EXPECT_EQ(Record(), L"Read Raster None 3\n") << "no Meta buffer yet";

  // Control code 8 carries the settings, so this makes the driver refuse them.
  Script(8, E_FAIL);
  EXPECT_EQ(Configure(nullptr, nullptr, L"<Refused/>"), E_FAIL) << "the settings failure";
  EXPECT_EQ(Record(), L"Control 0x00000008 <Refused/>\n");
  ASSERT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), S_OK);
  EXPECT_NE(MetaNameOf(Record()), L"None") << "the Meta buffer was made in the refused call";
  // The count stays at 1 after another Produce, because the last Configure passed a null cancel
  // check and that replaced the old one, although the call failed.
  EXPECT_EQ(cancel->Asked(), 1) << "the cancel check was let go";
  // 12 is a success code other than S_OK, so it shows whether Configure hands on the driver's
  // exact result.
  Script(8, 12);
  EXPECT_EQ(Configure(nullptr, nullptr, L"<S/>"), 12) << "a result of the driver passes unchanged";
}

TEST_F(ImageSource, WithoutTheMetaBufferPagesAreStillRead) {
  BindAndLock();
  // Made before the class key is deleted, since Payload() itself needs to create a VBuffer.
  IRasterBlocksPtr payload = Payload(L"Raster");
  std::wstring key = L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(CLSID_VBuffer);
  // Without its registration the VBuffer class cannot be created, so Configure fails to make the
  // Meta buffer. Pages are then read with the name None and bring no text.
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
  EXPECT_TRUE(FAILED(Configure(nullptr, nullptr, L"<S/>")));
  Record();
  EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), S_OK);
  EXPECT_EQ(Record(), L"Read Raster None 3\n");
  EXPECT_EQ(Metadata(payload.GetInterfacePtr()), L"");
  // Registers the class again, so that the same object can make its buffer in the next Configure.
  ASSERT_TRUE(lmn45::rastermm::testing::InstallRasterMemoryManager());
  EXPECT_EQ(Configure(nullptr, nullptr, L"<S/>"), S_OK) << "the next Configure tries again";
  EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), S_OK);
  EXPECT_NE(MetaNameOf(Record()), L"None");
}

TEST_F(ImageSource, CancelAfterThePageEndsTheJob) {
  BindAndLock();
  _com_ptr_t<CTestCancelCheck> cancel(new CTestCancelCheck, false);
  ASSERT_EQ(Configure(nullptr, cancel.GetInterfacePtr(), L"<S/>"), S_OK);
  IRasterBlocksPtr payload = Payload(L"Raster");
  Script(kKeyMetaData, 0);
  // The check already answers yes before Produce starts, yet the record below shows the page read
  // first and control code 0x0B, without XML, sent after it. The payload's boundary then becomes
  // 6.
  cancel->Answer(true);
  Record();
  EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), E_ABORT);
  std::wstring record = Record();
  EXPECT_EQ(record, L"Read Raster " + MetaNameOf(record) + L" 3\nControl 0x0000000B (null)\n");
  LONG boundary = 0;
  EXPECT_EQ(payload->raw_GetBoundary(&boundary), S_OK);
  EXPECT_EQ(boundary, 6);
  // An error from the check itself is returned as it is and not turned into E_ABORT.
  cancel->Answer(false, E_UNEXPECTED);
  EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), E_UNEXPECTED) << "a failing cancel check";
}

TEST_F(ImageSource, PayloadsWithoutBlocksOrBufferAreRefused) {
  BindAndLock();
  ASSERT_EQ(Configure(nullptr, nullptr, L"<S/>"), S_OK);
  IVBufferPtr buffer;
  ASSERT_EQ(buffer.CreateInstance(CLSID_VBuffer), S_OK);
  // Never given a buffer, so it has the right interface but nowhere to put a page.
  IRasterBlocksPtr unattached;
  ASSERT_EQ(unattached.CreateInstance(CLSID_RasterBlocks), S_OK);
  Record();
  EXPECT_EQ(m_module->raw_Produce(nullptr), E_INVALIDARG);
  EXPECT_EQ(m_module->raw_Produce(buffer.GetInterfacePtr()), E_INVALIDARG) << "a buffer is no payload";
  EXPECT_TRUE(FAILED(m_module->raw_Produce(unattached.GetInterfacePtr()))) << "blocks without a buffer";
  // All three payloads are refused before a Read goes out, so no page is taken from the service
  // for them.
  EXPECT_EQ(Record(), L"") << "no page read";
}

TEST_F(ImageSource, ProduceWithoutLockGetsTheReadsAnswer) {
  // Uses the fixture's own object, which is bound here but neither locked nor configured.
  ASSERT_EQ(Control(14, kBinding), S_OK);
  IRasterBlocksPtr payload = Payload(L"Raster");
  Record();
  EXPECT_EQ(m_module->raw_Produce(payload.GetInterfacePtr()), ZELHAL_E_NOT_LOCKED);
  // The empty record shows that the refusal comes before anything reaches the service.
  EXPECT_EQ(Record(), L"");
}

}  // namespace
