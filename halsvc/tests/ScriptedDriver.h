// The scripted driver of the control tests (ScriptedDriver.cpp, a module placed under the
// driver's Windows name in a test root) and what the tests share with it.
//
// Every Control call appends one line to <root>/scripted-lld/calls:
//   0x<code> handle=<n> in="<input string, escaped>"|null bytes=<input bytes in hex>|null out=<capacity>|null
// It answers from <root>/scripted-lld/answers, one tab-separated line per code:
//   0x<code> ok|fail|hang <output size or -> <output string or -> <result string or ->
// An answered output size fills the output buffer with 01 02 03 ...; without a line for the
// code the call succeeds: an open gives the handles 101, 102, ... (8 bytes), a 4-byte output
// buffer receives 42, another is filled whole, and the output string is <Out code="0x..."/>.
// "hang" holds the call until the file <root>/scripted-lld/release exists, then it answers as
// without a line. "pump" holds it as the driver's device waits in a command do, in a lock of
// the driver's own, dispatching the calling thread's messages meanwhile, until "release" or
// "release-<handle>" exists; "wait" holds it in one pumping wait holding no lock of the driver,
// as its waits for the scanner's semaphore and the old-driver event do, and records the call's
// line again with " waiting" once the wait has begun.
// As the driver does, a call on a handle while another call on it runs fails at once with
// LLD_ERR_IN_USE (kScriptedInUseResult); its line ends with " in-use".
//
// Read records "Read handle=<n> out=<capacity>" and answers from <root>/scripted-lld/read, one
// tab-separated line (without it every Read fails with nothing):
//   <bytes per block> <blocks before the end of the job> <metadata document> <result document>
// Each Read takes a real millisecond and gives the bytes (01 02 ...), the metadata and the
// boundary 1; the last block has the boundary 6. Once its handle has been told a session
// event (ZELLLD_CC_SESSION_STATE_CHANGED answered), every Read fails with the result document.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc::testing {

inline constexpr DWORD kScriptedOpenCode = 0x48000004u;
inline constexpr ULONGLONG kFirstScriptedHandle = 101;
inline constexpr DWORD kScriptedDword = 42;
inline constexpr char kScriptedInUseResult[] =
    "<Result><ErrorCode>32776</ErrorCode><Description>The scanner is in use by another application."
    "</Description></Result>";

struct ScriptedAnswer {
  DWORD code = 0;
  bool ok = true;
  long long size = -1;  // -1: the buffer's capacity
  std::string out;      // empty: none
  std::string result;   // empty: none
  bool hang = false;    // held until the release, then ok
  bool pump = false;    // held, pumping messages, until the release or the handle's
  bool bare = false;    // pump: holding none of the driver's locks
};

struct ScriptedRead {
  size_t bytes = 0;
  long long blocks = 0;
  std::string metadata;
  std::string result;
};

inline std::string DefaultScriptedOutput(DWORD code) {
  char text[40];
  std::snprintf(text, sizeof text, "<Out code=\"0x%08X\"/>", static_cast<unsigned>(code));
  return text;
}

inline std::string FormatScriptedAnswer(const ScriptedAnswer& answer) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(answer.code));
  auto field = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
  const char* kind = answer.pump ? (answer.bare ? "wait" : "pump") : answer.hang ? "hang" : answer.ok ? "ok" : "fail";
  return std::string(code) + "\t" + kind + "\t" + (answer.size < 0 ? std::string("-") : std::to_string(answer.size)) +
         "\t" + field(answer.out) + "\t" + field(answer.result);
}

inline bool ParseScriptedAnswer(const std::string& line, ScriptedAnswer* answer) {
  std::istringstream fields(line);
  std::string code, kind, size, out, result;
  if (!std::getline(fields, code, '\t') || !std::getline(fields, kind, '\t') || !std::getline(fields, size, '\t') ||
      !std::getline(fields, out, '\t') || !std::getline(fields, result))
    return false;
  answer->code = static_cast<DWORD>(std::stoul(code, nullptr, 16));
  answer->bare = kind == "wait";
  answer->pump = kind == "pump" || answer->bare;
  answer->hang = kind == "hang" || answer->pump;
  answer->ok = kind != "fail";
  answer->size = size == "-" ? -1 : std::stoll(size);
  answer->out = out == "-" ? std::string() : out;
  answer->result = result == "-" ? std::string() : result;
  return true;
}

inline std::string FormatScriptedRead(const ScriptedRead& read) {
  return std::to_string(read.bytes) + "\t" + std::to_string(read.blocks) + "\t" + read.metadata + "\t" + read.result;
}

inline bool ParseScriptedRead(const std::string& line, ScriptedRead* read) {
  std::istringstream fields(line);
  std::string bytes, blocks;
  if (!std::getline(fields, bytes, '\t') || !std::getline(fields, blocks, '\t') ||
      !std::getline(fields, read->metadata, '\t') || !std::getline(fields, read->result))
    return false;
  read->bytes = static_cast<size_t>(std::stoull(bytes));
  read->blocks = std::stoll(blocks);
  return true;
}

// Bytes as lower-case hexadecimal digits.
inline std::string HexBytes(const BYTE* data, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    text += digits;
  }
  return text;
}

// Backslash, double quote, tab, carriage return and line feed as \\ \" \t \r \n.
inline std::string EscapeText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '"': escaped += "\\\""; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      case '\n': escaped += "\\n"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

inline std::string UnescapeText(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    char c = text[++i];
    plain += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return plain;
}

}  // namespace lmn45::halsvc::testing
