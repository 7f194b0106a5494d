// Splits the (slot, value) pairs of NX_DEFINE_CONST_OBJ_TYPE into slot
// identities and slot values, for 0 to 12 pairs.
#pragma once

// Turns a flat argument list of alternating slot names and values into two comma-separated lists,
// one built from the names and one from the values. The number in a macro's name counts arguments,
// not pairs, so a list of n pairs needs the macros ending in 2n. Both macros of a size must
// receive the same arguments, because a name and its value are matched only by their position in
// the two outputs.
#define NX_SLOT_IDS_0() 
// With no pairs both lists expand to nothing at all, so the place that uses them must accept an
// empty list.
#define NX_SLOT_VALS_0() 
// The name is joined to the prefix by ##, which takes the argument as spelled, without
// macro-expanding it here. A slot must therefore be a bare identifier: iter gives NX_SLOT_ID_iter.
#define NX_SLOT_IDS_2(s1,v1) NX_SLOT_ID_##s1
// The slot name picks the cast applied to its own value: the pair iter, array_it_iternext becomes
// NX_SLOT_CAST_iter(array_it_iternext). Unlike the name, the value is macro-expanded first. A
// comma in it outside parentheses would split it into two arguments and shift the pairs after it.
#define NX_SLOT_VALS_2(s1,v1) NX_SLOT_CAST_##s1(v1)
// Output keeps the caller's order, with commas only between entries and none at the end. Nothing
// here sorts the slots or notices one given twice.
#define NX_SLOT_IDS_4(s1,v1, s2,v2) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2
#define NX_SLOT_VALS_4(s1,v1, s2,v2) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2)
#define NX_SLOT_IDS_6(s1,v1, s2,v2, s3,v3) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3
#define NX_SLOT_VALS_6(s1,v1, s2,v2, s3,v3) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3)
#define NX_SLOT_IDS_8(s1,v1, s2,v2, s3,v3, s4,v4) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4
#define NX_SLOT_VALS_8(s1,v1, s2,v2, s3,v3, s4,v4) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4)
#define NX_SLOT_IDS_10(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5
#define NX_SLOT_VALS_10(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5)
#define NX_SLOT_IDS_12(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6
#define NX_SLOT_VALS_12(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6)
// The seven pairs of nx_type_memoryview make fourteen arguments and fit this size. They list
// locals_dict before subscr, and both outputs keep that order.
#define NX_SLOT_IDS_14(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7
#define NX_SLOT_VALS_14(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7)
// The eight pairs of nx_type_array, from make_new to locals_dict, make sixteen arguments and fit
// this size.
#define NX_SLOT_IDS_16(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7, NX_SLOT_ID_##s8
#define NX_SLOT_VALS_16(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7), NX_SLOT_CAST_##s8(v8)
#define NX_SLOT_IDS_18(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7, NX_SLOT_ID_##s8, NX_SLOT_ID_##s9
#define NX_SLOT_VALS_18(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7), NX_SLOT_CAST_##s8(v8), NX_SLOT_CAST_##s9(v9)
#define NX_SLOT_IDS_20(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7, NX_SLOT_ID_##s8, NX_SLOT_ID_##s9, NX_SLOT_ID_##s10
#define NX_SLOT_VALS_20(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7), NX_SLOT_CAST_##s8(v8), NX_SLOT_CAST_##s9(v9), NX_SLOT_CAST_##s10(v10)
#define NX_SLOT_IDS_22(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10, s11,v11) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7, NX_SLOT_ID_##s8, NX_SLOT_ID_##s9, NX_SLOT_ID_##s10, NX_SLOT_ID_##s11
#define NX_SLOT_VALS_22(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10, s11,v11) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7), NX_SLOT_CAST_##s8(v8), NX_SLOT_CAST_##s9(v9), NX_SLOT_CAST_##s10(v10), NX_SLOT_CAST_##s11(v11)
// Largest size: a thirteenth pair needs a new IDS and VALS couple ending in 26.
#define NX_SLOT_IDS_24(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10, s11,v11, s12,v12) NX_SLOT_ID_##s1, NX_SLOT_ID_##s2, NX_SLOT_ID_##s3, NX_SLOT_ID_##s4, NX_SLOT_ID_##s5, NX_SLOT_ID_##s6, NX_SLOT_ID_##s7, NX_SLOT_ID_##s8, NX_SLOT_ID_##s9, NX_SLOT_ID_##s10, NX_SLOT_ID_##s11, NX_SLOT_ID_##s12
#define NX_SLOT_VALS_24(s1,v1, s2,v2, s3,v3, s4,v4, s5,v5, s6,v6, s7,v7, s8,v8, s9,v9, s10,v10, s11,v11, s12,v12) NX_SLOT_CAST_##s1(v1), NX_SLOT_CAST_##s2(v2), NX_SLOT_CAST_##s3(v3), NX_SLOT_CAST_##s4(v4), NX_SLOT_CAST_##s5(v5), NX_SLOT_CAST_##s6(v6), NX_SLOT_CAST_##s7(v7), NX_SLOT_CAST_##s8(v8), NX_SLOT_CAST_##s9(v9), NX_SLOT_CAST_##s10(v10), NX_SLOT_CAST_##s11(v11), NX_SLOT_CAST_##s12(v12)
