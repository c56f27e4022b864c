/* Pelorin.dll's one export, for hosts written in C or C++.
 *
 * A host loads Pelorin.dll (LoadLibrary), finds Invoke by name or by ordinal
 * 1 (GetProcAddress) and calls it through PelorinInvokeFunction; a result
 * text it receives is its own and is freed with CoTaskMemFree. */
#ifndef PELORIN_H_
#define PELORIN_H_

#include <stdint.h>

/* Invoke leaves its arguments on the stack for the caller to remove. 64-bit
 * Windows has one calling convention, and its compilers ignore the word. */
#if defined(_WIN32)
#define PELORIN_CALL __cdecl
#else
#define PELORIN_CALL
#endif

#define PELORIN_DLL_NAME "Pelorin.dll"
#define PELORIN_EXPORT_NAME "Invoke"
#define PELORIN_EXPORT_ORDINAL 1

/* The statuses of the library's own. A server's HRESULT that is neither
 * S_OK nor one of the codes below is passed on unchanged. */

/* The call returned S_OK: a result text is in *out, or the method returned
 * nothing and *out is as it was. */
#define PELORIN_STATUS_OK 0
/* The class text is empty: the call text is empty or nothing follows its
 * first "|". */
#define PELORIN_STATUS_EMPTY_CLASS_TEXT 1
/* The method returned S_FALSE, which counts as a failed call. It has the
 * value of PELORIN_STATUS_EMPTY_CLASS_TEXT: the two cannot be told apart. */
#define PELORIN_STATUS_S_FALSE 1
/* The parameter text is no JSON, or its root is neither an array nor an
 * object without members. Nothing was created or called. */
#define PELORIN_STATUS_BAD_PARAMETER_TEXT 3
/* The class has no callable member of that name, or its object could not be
 * created or offers no type information. The same value as
 * PELORIN_STATUS_BAD_PARAMETER_TEXT. */
#define PELORIN_STATUS_NOT_FOUND 3
/* The call succeeded, but its result has no text form; *out is as it was. */
#define PELORIN_STATUS_NO_TEXT_FORM 4

/* HRESULTs the library returns of its own (a server may return them too). */

/* E_INVALIDARG: the call text or a string argument is not valid UTF-8. */
#define PELORIN_STATUS_NOT_UTF8 ((int32_t)0x80070057)
/* E_OUTOFMEMORY: memory ran out during the call; everything was released. */
#define PELORIN_STATUS_OUT_OF_MEMORY ((int32_t)0x8007000E)
/* E_POINTER: the call text or the result pointer's address is null. */
#define PELORIN_STATUS_NULL_POINTER ((int32_t)0x80004003)
/* E_UNEXPECTED: an unexpected internal error; nothing was left behind. */
#define PELORIN_STATUS_UNEXPECTED ((int32_t)0x8000FFFF)
/* DISP_E_TYPEMISMATCH: a JSON value cannot be passed as its parameter's
 * declared type, and no signature that could take the values was called. */
#define PELORIN_STATUS_TYPE_MISMATCH ((int32_t)0x80020005)
/* DISP_E_OVERFLOW: a JSON number lies beyond its parameter's range, and no
 * signature that could take the values was called. */
#define PELORIN_STATUS_OVERFLOW ((int32_t)0x8002000A)
/* DISP_E_BADPARAMCOUNT: the member exists, but no signature of it takes as
 * many values as the JSON array has. Nothing was called. */
#define PELORIN_STATUS_BAD_ARGUMENT_COUNT ((int32_t)0x8002000E)

#ifdef __cplusplus
extern "C" {
#endif

/* Calls a method of an Automation object by late binding.
 *   spec        UTF-8, "method|class": the class a ProgID or a braced CLSID
 *   jsonParams  UTF-8 JSON, the arguments as an array in declaration order;
 *               "{}", "[]" or a null pointer for none
 *   out         receives the result text (UTF-8, NUL-terminated), allocated
 *               with CoTaskMemAlloc and owned by the caller from then on;
 *               left as it was unless the status is PELORIN_STATUS_OK
 * Returns one of the statuses above or a server's HRESULT. */
typedef int32_t(PELORIN_CALL* PelorinInvokeFunction)(const char* spec,
                                                     const char* jsonParams,
                                                     char** out);

/* The export itself, for code linked with the library (a host that loads
 * the DLL at run time calls it through PelorinInvokeFunction). */
int32_t PELORIN_CALL Invoke(const char* spec, const char* jsonParams, char** out);

#ifdef __cplusplus
}
#endif

#endif /* PELORIN_H_ */
