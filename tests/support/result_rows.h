// The rendering table: the text and status a host gets for each type of
// result, the result made by the fixture's MakeResult(vt, text) (see
// fixture_probe.h for how it builds each type from the text). The unit test
// renders what MakeResult returns with the linked-in RenderResult; the
// end-to-end test calls MakeResult through the exported Invoke of the
// shipped DLL. Both read these rows.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>

namespace pelorin::test {

struct TextResultRow {
  int line;
  VARTYPE vt;
  const char* made;   // MakeResult's text, UTF-8
  const char* text;   // what the host gets
  size_t bufferSize;  // what the result buffer is allocated with
};

inline const TextResultRow kTextResultRows[] = {
    {__LINE__, VT_I2, "-5", "-5", 16},
    {__LINE__, VT_I2, "-32768", "-32768", 16},
    {__LINE__, VT_BOOL, "true", "-1", 16},
    {__LINE__, VT_BOOL, "false", "0", 16},
    {__LINE__, VT_I1, "0xC8", "-56", 16},
    {__LINE__, VT_UI1, "200", "200", 16},
    {__LINE__, VT_UI2, "65535", "65535", 16},
    {__LINE__, VT_I4, "-5", "-5", 16},
    {__LINE__, VT_I4, "-2147483648", "-2147483648", 16},
    // The 32 bits as a signed decimal.
    {__LINE__, VT_UI4, "4294967295", "-1", 16},
    {__LINE__, VT_UI4, "2147483648", "-2147483648", 16},
    {__LINE__, VT_INT, "123", "123", 16},
    {__LINE__, VT_INT, "-2147483648", "-2147483648", 16},
    {__LINE__, VT_UINT, "3000000000", "-1294967296", 16},
    // 64-bit integers in full; the buffer grows from 16 characters on.
    {__LINE__, VT_I8, "123456789012345", "123456789012345", 16},
    {__LINE__, VT_I8, "-12345678901234", "-12345678901234", 16},
    {__LINE__, VT_I8, "1234567890123456", "1234567890123456", 17},
    {__LINE__, VT_I8, "-9223372036854775808", "-9223372036854775808", 21},
    {__LINE__, VT_UI8, "18446744073709551615", "-1", 16},
    {__LINE__, VT_UI8, "9223372036854775808", "-9223372036854775808", 21},
    // Floating point: fixed, six decimals.
    {__LINE__, VT_R4, "2.5", "2.500000", 16},
    {__LINE__, VT_R4, "2.9", "2.900000", 16},
    {__LINE__, VT_R4, "16777216", "16777216.000000", 16},
    {__LINE__, VT_R4, "nan", "nan", 16},
    {__LINE__, VT_R8, "0.1234567", "0.123457", 16},
    {__LINE__, VT_R8, "99999999", "99999999.000000", 16},
    {__LINE__, VT_R8, "1e8", "100000000.000000", 17},
    {__LINE__, VT_R8, "-9999999", "-9999999.000000", 16},
    {__LINE__, VT_R8, "-1e7", "-10000000.000000", 17},
    {__LINE__, VT_R8, "-0", "-0.000000", 16},
    {__LINE__, VT_R8, "0.0000004", "0.000000", 16},
    {__LINE__, VT_R8, "1e22", "10000000000000000000000.000000", 31},
    {__LINE__, VT_R8, "1e309", "inf", 16},
    {__LINE__, VT_R8, "-1e309", "-inf", 16},
    {__LINE__, VT_R8, "nan", "nan", 16},
    {__LINE__, VT_R8, "-nan", "nan", 16},
    // Currency: exact, four fraction digits.
    {__LINE__, VT_CY, "-12.34", "-12.3400", 16},
    {__LINE__, VT_CY, "0", "0.0000", 16},
    {__LINE__, VT_CY, "-0.0005", "-0.0005", 16},
    {__LINE__, VT_CY, "0.0001", "0.0001", 16},
    {__LINE__, VT_CY, "1", "1.0000", 16},
    {__LINE__, VT_CY, "922337203685477.5807", "922337203685477.5807", 21},
    {__LINE__, VT_CY, "-922337203685477.5808", "-922337203685477.5808", 22},
    // Dates, to the nearest second; before 1899-12-30 the fraction still
    // counts forward from the day's midnight.
    {__LINE__, VT_DATE, "0", "1899-12-30T00:00:00", 20},
    {__LINE__, VT_DATE, "45000.5", "2023-03-15T12:00:00", 20},
    {__LINE__, VT_DATE, "36585.75", "2000-02-29T18:00:00", 20},
    {__LINE__, VT_DATE, "60", "1900-02-28T00:00:00", 20},
    {__LINE__, VT_DATE, "61", "1900-03-01T00:00:00", 20},
    {__LINE__, VT_DATE, "-1.25", "1899-12-29T06:00:00", 20},
    {__LINE__, VT_DATE, "-0.5", "1899-12-30T12:00:00", 20},
    {__LINE__, VT_DATE, "-1", "1899-12-29T00:00:00", 20},
    {__LINE__, VT_DATE, "-1.999999", "1899-12-30T00:00:00", 20},
    {__LINE__, VT_DATE, "0.999999", "1899-12-31T00:00:00", 20},
    {__LINE__, VT_DATE, "1.0000162037037037", "1899-12-31T00:00:01", 20},  // 1 + 1.4 s
    {__LINE__, VT_DATE, "1.0000185185185184", "1899-12-31T00:00:02", 20},  // 1 + 1.6 s
    {__LINE__, VT_DATE, "-657434", "0100-01-01T00:00:00", 20},
    {__LINE__, VT_DATE, "-657434.99998", "0100-01-01T23:59:58", 20},
    {__LINE__, VT_DATE, "2958465.99998", "9999-12-31T23:59:58", 20},
    // Strings up to the first NUL, exactly their UTF-8 length plus one.
    {__LINE__, VT_BSTR, "abc", "abc", 4},
    {__LINE__, VT_BSTR, "ab\\0cd", "ab", 3},
    {__LINE__, VT_BSTR, "", "", 1},
    {__LINE__, VT_BSTR, "<null>", "", 1},
    {__LINE__, VT_BSTR, "0123456789abcdef", "0123456789abcdef", 17},
    {__LINE__, VT_BSTR, "0123456789abcdefg", "0123456789abcdefg", 18},
    {__LINE__, VT_BSTR, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10},
    // Lone surrogates, a low one then a high one, each in three bytes.
    {__LINE__, VT_BSTR, "\xED\xB8\x80\xED\xA0\xBD", "\xED\xB8\x80\xED\xA0\xBD", 7},
    {__LINE__, VT_LPWSTR, "wide", "wide", 5},
    {__LINE__, VT_LPWSTR, "wide \xC3\xA9", "wide \xC3\xA9", 8},
    {__LINE__, VT_LPWSTR, "<null>", "", 1},
    // 8-bit text, read up to its NUL and not beyond (MakeResult writes more
    // bytes after it).
    {__LINE__, VT_LPSTR, "abc", "abc", 4},
    {__LINE__, VT_LPSTR, "narrow?", "narrow?", 8},
    {__LINE__, VT_LPSTR, "", "", 1},
    {__LINE__, VT_LPSTR, "<null>", "", 1},
    {__LINE__, VT_LPSTR, "0123456789abcdefghij", "0123456789abcdefghij", 21},
};

// 8-bit text beyond ASCII is read in the ANSI code page. The rows hold for
// Windows-1252, the test prefix's, as in western Windows installations;
// elsewhere they are left out.
constexpr UINT kAnsiRowsCodePage = 1252;
inline const TextResultRow kAnsiTextResultRows[] = {
    {__LINE__, VT_LPSTR, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", 12},
    {__LINE__, VT_LPSTR, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xC3\xA9t\xC3\xA9",
     "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xC3\xA9t\xC3\xA9", 18},
};

// Lengths of 8-bit texts around the 128 units the library widens them in on
// its stack (the NUL included), and far beyond.
inline const size_t kAnsiTextLengths[] = {126, 127, 128, 129, 1000};

struct NoTextResultRow {
  int line;
  VARTYPE vt;
  const char* made;
  int32_t status;  // 0 for a result that is nothing, 4 otherwise
};

inline const NoTextResultRow kNoTextResultRows[] = {
    {__LINE__, VT_EMPTY, "", 0},
    {__LINE__, VT_NULL, "", 4},
    {__LINE__, VT_ERROR, "5", 4},
    {__LINE__, VT_ERROR, "-2147352572", 4},  // DISP_E_PARAMNOTFOUND
    {__LINE__, VT_DISPATCH, "", 4},
    {__LINE__, VT_DISPATCH, "<null>", 4},
    {__LINE__, VT_UNKNOWN, "", 4},
    {__LINE__, VT_UNKNOWN, "<null>", 4},
    {__LINE__, VT_DECIMAL, "1.5", 4},
    {__LINE__, VT_VOID, "", 4},
    {__LINE__, VT_HRESULT, "", 4},
    {__LINE__, VT_RECORD, "", 4},
    // A pointer to data of unknown type.
    {__LINE__, VT_PTR, "pointer", 4},
    {__LINE__, VT_PTR, "<null>", 4},
    {__LINE__, VT_I4 | VT_BYREF, "5", 4},
    {__LINE__, VT_BSTR | VT_BYREF, "x", 4},
    {__LINE__, VT_VARIANT | VT_BYREF, "x", 4},
    {__LINE__, VT_I4 | VT_ARRAY, "1,2", 4},
    {__LINE__, VT_BSTR | VT_ARRAY, "a,b", 4},
    // Dates outside the years 100 to 9999 have no text.
    {__LINE__, VT_DATE, "-657435", 4},
    {__LINE__, VT_DATE, "2958466", 4},
    {__LINE__, VT_DATE, "2958465.999999", 4},
    {__LINE__, VT_DATE, "1e300", 4},
    {__LINE__, VT_DATE, "nan", 4},
    {__LINE__, VT_DATE, "-1e309", 4},
};

}  // namespace pelorin::test
