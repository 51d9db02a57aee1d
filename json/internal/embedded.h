// File: embedded.h
//
// Internal to the json library; do not include from elsewhere.
//
// For json/internal/sort.h alone, until the sort moves beside the reader:
// member texts now live in json/read/member_text.h (which includes
// json/json.h).

#ifndef JSON_INTERNAL_EMBEDDED_H_
#define JSON_INTERNAL_EMBEDDED_H_

#include "json/read/member_text.h"

#endif  // JSON_INTERNAL_EMBEDDED_H_
