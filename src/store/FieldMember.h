// The fields struct and the field type that a pointer to one of its fields names, for the tables
// that bind a column or a JSON member to a record's field (RecordColumns.h, RecordJson.h).
#pragma once

template <class M>
struct TFieldMember;
template <class F, class T>
struct TFieldMember<T F::*> {
    using Fields = F;
    using Type = T;
};
