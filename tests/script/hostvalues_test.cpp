// AString, WString and RawBuffer as scripts see them: one case per behaviour, each a
// chunk and the description of what it returns.
#include <gtest/gtest.h>

#include "scriptrun.h"

namespace {

// Runs each ScriptCase as one test. The chunk's results come back as one text: values joined by ',
// ', strings quoted, AString and WString shown as their type name, a colon and their text, a
// RawBuffer by its type name, and a raised error as 'error: ' and its message. Messages raised by
// the host functions carry the chunk's position 'case:1:', while Lua's own allocation errors do
// not.
class HostValuesTest : public ::testing::TestWithParam<ScriptCase> {
 protected:
  // Runs before the suite's first case so the AString, WString and RawBuffer tables and GLibTab
  // exist. The state is not rebuilt between cases, so each chunk keeps its objects in locals and
  // relies on nothing an earlier case left.
  static void SetUpTestSuite() { PrepareScriptGlobals(); }
};

// Expected texts follow from rules the cases check. A block holds at least the text and its
// terminator, so AString.New(2, 'abc') grows to 3 + 1 = 4 bytes while AString.New(10, 'abc') keeps
// 10. Numbers round half to even, so 2.5 stores as 2 and 3.5 as 4. Narrowing setters wrap modulo
// their width: Int8 300 stores 300 − 256 = 44, and Int16 40000 stores 40000 − 65536 = −25536.
TEST_P(HostValuesTest, ReturnsExpected) {
  // Streaming the chunk into the failure message names the failing case, since a parameterized
  // test is otherwise reported only by its index within New, Strings, RawBuffer or
  // RawBufferErrors. RawBuffer reads are little-endian: after 0x12345678, byte 0 reads 0x78 = 120
  // and the UInt16 at offset 1 reads 0x3456 = 13398.
  EXPECT_EQ(RunScript(GetParam().chunk), GetParam().expected) << GetParam().chunk;
}

// Capacities of New and when it gives nil.
INSTANTIATE_TEST_SUITE_P(New, HostValuesTest, ::testing::Values(
    ScriptCase{"return AString.New(), WString.New(0), AString.New(-5), WString.New('x'), AString.New({})",
               "nil, nil, nil, nil, nil"},
    ScriptCase{"local s = AString.New(0, nil) return s, BlockSize(s), #s", "AString:, 1, 0"},
    ScriptCase{"local s = WString.New(3, 'hello') return s, BlockSize(s) / 2", "WString:hello, 6"},
    ScriptCase{"local s = AString.New(10) return BlockSize(s), #s, s[9]", "10, 0, \"\""},
    ScriptCase{"local s = AString.New(10, 'abc') return s, BlockSize(s)", "AString:abc, 10"},
    ScriptCase{"local s = AString.New(2, 'abc') return s, BlockSize(s)", "AString:abc, 4"},
    ScriptCase{"local s = AString.New(nil, 'abc') return s, BlockSize(s)", "AString:abc, 4"},
    ScriptCase{"local s = AString.New(-5, 'ab') return s, BlockSize(s)", "AString:ab, 3"},
    // Capacities are rounded like every number: '4' reads as 4, 2.5 and 1.5 go to 2.
    ScriptCase{"return BlockSize(WString.New('4')), BlockSize(WString.New(2.5)), BlockSize(AString.New(1.5))",
               "8, 4, 2"},
    // TextOfValue: numbers, other objects; booleans and tables are empty.
    ScriptCase{"return WString.New(nil, 42), WString.New(nil, true), AString.New(nil, {}), "
               "AString.New(nil, WString.New(nil, 'xy')), WString.New(nil, AString.New(nil, 'zw'))",
               "WString:42, WString:, AString:, AString:xy, WString:zw"},
    ScriptCase{"local s = WString.New(nil, '日本') return s, #s, BlockSize(s)", "WString:日本, 2, 6"},
    ScriptCase{"return RawBuffer.New(0), RawBuffer.New(), RawBuffer.New('x'), RawBuffer.New({})",
               "nil, nil, nil, nil"},
    ScriptCase{"local b = RawBuffer.New(3) return b, BlockSize(b), b:OffsetGetAsUInt16(0), b:OffsetGetAsUInt8(2)",
               "RawBuffer, 3, 0, 0"},
    ScriptCase{"return BlockSize(RawBuffer.New(2.5)), BlockSize(RawBuffer.New(4294967296 + 3))", "2, 3"},
    // Sizes Lua cannot allocate: its own errors, and the state goes on working.
    ScriptCase{"return RawBuffer.New(-1)", "error: memory allocation error: block too big"},
    ScriptCase{"return WString.New(0x7fffffff)", "error: memory allocation error: block too big"},
    ScriptCase{"return AString.New(0x7ffffff0)", "error: not enough memory"},
    ScriptCase{"return RawBuffer.New(0xf0000000)", "error: not enough memory"}));

// Reading, writing and the other metamethods of the string objects.
INSTANTIATE_TEST_SUITE_P(Strings, HostValuesTest, ::testing::Values(
    ScriptCase{"local s = AString.New(nil, 'abc') "
               "return #s, s[0], s[2], s[3], s[-1], s.len, tostring(s), s['2'], s[1.5], s[2.5]",
               "3, \"a\", \"c\", \"\", nil, \"a\", \"abc\", \"c\", \"c\", \"c\""},
    // Past the block is nil, like before it.
    ScriptCase{"local s = AString.New(nil, 'abc') return s[4], s[1e10], s[2^31]", "nil, nil, nil"},
    ScriptCase{"local s = WString.New(nil, '日本') return s[1], s[2], s[3]", "\"本\", \"\", nil"},
    // A byte above 0x7F widens with its sign: 0xE9 reads as U+FFE9.
    ScriptCase{"local s = AString.New(4) GLibTab.Kernel32:Get('lstrcpyA')(s, '\\233A') "
               "return s[0], s[1], #s",
               "\"\xEF\xBF\xA9\", \"A\", 2"},
    ScriptCase{"local s = AString.New(nil, 'abc') s[0] = 'x' local a = tostring(s) "
               "s[1] = 'xyz' local b = tostring(s) s[3] = 'd' s[1] = '' return a, b, s",
               "\"abc\", \"axc\", AString:axc"},
    ScriptCase{"local s = WString.New(10, 'abc') s[1] = 5 s[2] = nil s[2] = {} local a = tostring(s) "
               "s[2.5] = 'q' s[-1] = 'z' s[100] = 'z' s[3] = 'z' return a, s, #s",
               "\"a5c\", WString:a5q, 3"},
    ScriptCase{"local s = WString.New(nil, 'abc') s['1'] = '日本' return s", "WString:a日c"},
    ScriptCase{"local r = WString.New(nil, 'ä') .. 'b' return r, BlockSize(r) / 2", "WString:äb, 3"},
    ScriptCase{"return AString.New(nil, 'a') .. WString.New(nil, 'b')", "AString:ab"},
    ScriptCase{"local r = 'x' .. AString.New(nil, 'y') return r, BlockSize(r), 1 .. WString.New(nil, 'z'), "
               "WString.New(nil, 'w') .. {}, nil .. AString.New(nil, 'v')",
               "AString:xy, 3, WString:1z, WString:w, AString:v"},
    ScriptCase{"return WString.New(nil, 'a') .. AString.New(nil, 'b') .. 'c'", "WString:abc"},
    ScriptCase{"return WString.New(nil, 'x') == WString.New(5, 'x'), "
               "WString.New(nil, 'x') == AString.New(nil, 'x'), "
               "AString.New(nil, 'abc') == AString.New(10, 'abc'), "
               "WString.New(nil, 'a') == WString.New(nil, 'A'), "
               "rawequal(WString.New(nil, 'x'), WString.New(nil, 'x'))",
               "true, false, true, false, false"},
    // Metamethods called directly with something else than their object.
    ScriptCase{"local mt = debug.getregistry().WStringMetaTable "
               "return (pcall(mt.__index, 5, 1)), (pcall(mt.__newindex, {}, 1, 'x')), "
               "(pcall(mt.__tostring)), (pcall(mt.__len, AString.New(1))), mt.__eq(1, 2), "
               "mt.__concat(nil, nil)",
               "false, false, false, false, false, WString:"}));

// RawBuffer's getters and setters: widths, signs, rounding and addresses.
INSTANTIATE_TEST_SUITE_P(RawBuffer, HostValuesTest, ::testing::Values(
    ScriptCase{"local b = RawBuffer.New(8) b:OffsetSetAsInt32(0, -1) "
               "return b:OffsetGetAsUInt32(0), b:OffsetGetAsInt16(2), b:OffsetGetAsUInt8(1), "
               "b:OffsetGetAsBoolean(4), b:OffsetGetAsInt32(0), b:OffsetGetAsBoolean(0), b:OffsetGetAsInt8(3)",
               "4294967295, -1, 255, false, -1, true, -1"},
    ScriptCase{"local b = RawBuffer.New(4) b:OffsetSetAsUInt32(0, 4294967295) return "
               "b:OffsetGetAsUInt8(0), b:OffsetGetAsUInt8(1), b:OffsetGetAsUInt8(2), b:OffsetGetAsUInt8(3)",
               "255, 255, 255, 255"},
    ScriptCase{"local b = RawBuffer.New(4) b:OffsetSetAsUInt32(0, 0x12345678) return "
               "b:OffsetGetAsUInt8(0), b:OffsetGetAsUInt16(2), b:OffsetGetAsUInt16(1)",
               "120, 4660, 13398"},
    // Ties go to even, also where a second rounding in 64-bit precision would not.
    ScriptCase{"local b = RawBuffer.New(1) local function s8(v) b:OffsetSetAsInt8(0, v) "
               "return b:OffsetGetAsInt8(0) end "
               "return s8(2.5), s8(3.5), s8(-2.5), s8(2.5 + 2^-20), s8(2.5 - 2^-20), s8(0.5), "
               "s8(-0.5), s8(0.49999999999999994)",
               "2, 4, -2, 3, 2, 0, 0, 0"},
    ScriptCase{"local b = RawBuffer.New(4) local function u32(v) b:OffsetSetAsUInt32(0, v) "
               "return b:OffsetGetAsUInt32(0) end "
               "return u32(4294967294.5), u32(4294967296 + 5), u32(-1), u32(-2.5), u32(1.5)",
               "4294967294, 5, 4294967295, 4294967294, 2"},
    ScriptCase{"local b = RawBuffer.New(4) local s = {} "
               "b:OffsetSetAsInt8(0, 300) s[1] = b:OffsetGetAsUInt8(0) "
               "b:OffsetSetAsUInt8(0, 263) s[2] = b:OffsetGetAsUInt8(0) "
               "b:OffsetSetAsInt16(0, 40000) s[3] = b:OffsetGetAsInt16(0) s[4] = b:OffsetGetAsUInt16(0) "
               "b:OffsetSetAsUInt16(0, -1) s[5] = b:OffsetGetAsUInt16(0) "
               "b:OffsetSetAsInt8(0, -128) s[6] = b:OffsetGetAsInt8(0) s[7] = b:OffsetGetAsUInt8(1) "
               "return table.unpack(s)",
               "44, 7, -25536, 40000, 65535, -128, 255"},
    // Not a number (nor a string that reads as one): 0.
    ScriptCase{"local b = RawBuffer.New(4) local s = {} "
               "for i, v in ipairs{'abc', '12', ' 0x10 ', {}, true} do "
               "b:OffsetSetAsInt32(0, 99) b:OffsetSetAsInt32(0, v) s[i] = b:OffsetGetAsInt32(0) end "
               "b:OffsetSetAsUInt32(0, 99) b:OffsetSetAsUInt32(0, nil) s[6] = b:OffsetGetAsUInt32(0) "
               "return table.unpack(s)",
               "0, 12, 16, 0, 0, 0"},
    ScriptCase{"local b = RawBuffer.New(4) local s = {} "
               "for i, v in ipairs{0, '', false, 7} do b:OffsetSetAsBoolean(0, v) s[i] = b:OffsetGetAsUInt32(0) end "
               "b:OffsetSetAsBoolean(0, nil) s[5] = b:OffsetGetAsUInt32(0) return table.unpack(s)",
               "1, 1, 0, 1, 0"},
    ScriptCase{"local b, c = RawBuffer.New(8), RawBuffer.New(16) c:OffsetSetAsPointer(0, b) "
               "c:OffsetSetAsPointer(4, b:OffsetGetAsPointer(0)) c:OffsetSetAsPointer(8, b:OffsetGetAsPointer(4)) "
               "c:OffsetSetAsUInt32(12, 5) c:OffsetSetAsPointer(12, 'text') "
               "return c:OffsetGetAsUInt32(0) == c:OffsetGetAsUInt32(4), c:OffsetGetAsUInt32(0) ~= 0, "
               "c:OffsetGetAsUInt32(8) - c:OffsetGetAsUInt32(0), c:OffsetGetAsUInt32(12), "
               "b:OffsetGetAsPointer(8) == b:OffsetGetAsPointer(8), b:OffsetGetAsPointer(0) == b:OffsetGetAsPointer(4)",
               "true, true, 4, 0, true, false"},
    // A light userdata is an address; any full userdata is its block.
    ScriptCase{"local b = RawBuffer.New(12) b:OffsetSetAsInt32(4, 77) local mt = getmetatable(b) "
               "local p = b:OffsetGetAsPointer(4) mt.OffsetSetAsInt16(p, 4, -2) "
               "return mt.OffsetGetAsInt32(p, 0), b:OffsetGetAsInt16(8), mt.OffsetGetAsInt16(p, -4)",
               "77, -2, 0"},
    ScriptCase{"local s = AString.New(nil, 'abc') local mt = debug.getregistry().RawBufferMetaTable "
               "return mt.OffsetGetAsUInt8(s, 1), mt.OffsetGetAsAString(s, 1), mt.OffsetGetAsWString(WString.New(nil, 'hi'), 2)",
               "98, \"bc\", \"i\""},
    // The block's second half, written by a native function through the pointer.
    ScriptCase{"local b = RawBuffer.New(8) local store = GLibTab[TESTLIB]:Get('StoreInt32') "
               "local r = store(b:OffsetGetAsPointer(4), 0x12345678) "
               "return r, b:OffsetGetAsUInt32(0), b:OffsetGetAsUInt32(4), b:OffsetGetAsUInt16(4)",
               "nil, 0, 305419896, 22136"},
    ScriptCase{"local b = RawBuffer.New(16) b:OffsetSetAsWString(2, WString.New(nil, 'hé')) "
               "b:OffsetSetAsAString(10, AString.New(nil, 'xyz')) "
               "return b:OffsetGetAsWString(2), b:OffsetGetAsAString(10), b:OffsetGetAsUInt16(2), "
               "b:OffsetGetAsWString(8), b:OffsetGetAsAString(16)",
               "\"hé\", \"xyz\", 104, \"\", \"\""},
    ScriptCase{"local b, c = RawBuffer.New(4), RawBuffer.New(8) b:OffsetSetAsUInt32(0, 0xAABBCCDD) "
               "c:OffsetSetAsWString(4, b) c:OffsetSetAsAString(0, c) return c:OffsetGetAsUInt32(4)",
               "2864434397"},
    // A text without NUL ends with the block.
    ScriptCase{"local b = RawBuffer.New(5) b:OffsetSetAsUInt32(0, 0x00620061) b:OffsetSetAsUInt8(4, 0x63) "
               "return b:OffsetGetAsWString(0), b:OffsetGetAsAString(4), b:OffsetGetAsWString(4)",
               "\"ab\", \"c\", \"\""},
    // Missing trailing arguments read as nil.
    ScriptCase{"local b = RawBuffer.New(8) b:OffsetSetAsInt32(0, 9) local a = b:OffsetGetAsInt32() "
               "b:OffsetSetAsInt32(0) return a, b:OffsetGetAsInt32(0)",
               "9, 0"}));

// Accesses outside the block and operands that are no memory: Lua errors.
INSTANTIATE_TEST_SUITE_P(RawBufferErrors, HostValuesTest, ::testing::Values(
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsInt32(5)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsInt8(-1)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsUInt16(7)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsInt32(2^31)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsInt32(1e10)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsPointer(9)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetGetAsWString(9)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetSetAsInt8(8, 1)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetSetAsBoolean(6, true)", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(4):OffsetSetAsWString(0, WString.New(nil, 'abc'))",
               "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetSetAsAString(-1, AString.New(1))", "error: case:1: offset out of range"},
    ScriptCase{"return RawBuffer.New(8):OffsetSetAsWString(0, 'abc')",
               "error: case:1: value is not an AString, WString or RawBuffer"},
    ScriptCase{"return RawBuffer.New(8):OffsetSetAsAString(0, GLibTab.Kernel32)",
               "error: case:1: value is not an AString, WString or RawBuffer"},
    ScriptCase{"return RawBuffer.New(8).OffsetGetAsInt32()", "error: case:1: not a memory address"},
    ScriptCase{"return debug.getregistry().RawBufferMetaTable.OffsetGetAsInt32(1234, 0)",
               "error: case:1: not a memory address"},
    ScriptCase{"return debug.getregistry().RawBufferMetaTable.OffsetSetAsInt32('x', 0, 1)",
               "error: case:1: not a memory address"},
    ScriptCase{"local b = RawBuffer.New(8) return b.OffsetGetAsWString(0, b)",
               "error: case:1: not a memory address"},
    ScriptCase{"local p = GLibTab[TESTLIB]:Get('Identity', 'ptr')(nil) "
               "return debug.getregistry().RawBufferMetaTable.OffsetGetAsUInt8(p, 0)",
               "error: case:1: not a memory address"}));

}  // namespace
