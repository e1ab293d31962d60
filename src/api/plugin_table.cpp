// The engine API table handed to plug-in modules: the engine's public
// functions in the order its header declares them (leaving out
// duk_create_heap, duk_is_constructor_call and duk_debugger_detach), so that
// a module built against that order finds each function by its index.
#include "api/plugin_table.h"

// Casts a function's address to the one pointer type all entries share. Such a pointer must be
// cast back to the function's true signature before it is called; the cast here hides any mismatch
// from the compiler. The name must be a real function, because its address is taken: where the
// engine's header offers only a function-like macro, such as duk_push_error_object or
// duk_safe_to_string, the table lists the function beneath it, here duk_push_error_object_raw and
// duk_safe_to_lstring.
#define ENTRY(name) reinterpret_cast<PluginApiEntry>(&name)

// Position is the whole contract: duk_get_top is entry 20 and duk_push_c_function entry 63.
// Inserting, removing or swapping an entry shifts others, and a module would then call a different
// function with the wrong arguments, with no error at build or load time. The row comments give
// the index range of each group, so keep them in step. More than PLUGIN_API_COUNT entries do not
// compile, but fewer do, leaving null pointers at the end. The extern declaration in the header
// gives this const array external linkage, so that load_plugin can copy it for each module.
const PluginApiEntry plugin_api_table[PLUGIN_API_COUNT] = {
    // 0 to 9
    ENTRY(duk_destroy_heap), ENTRY(duk_suspend), ENTRY(duk_resume), ENTRY(duk_alloc_raw),
    ENTRY(duk_free_raw), ENTRY(duk_realloc_raw), ENTRY(duk_alloc), ENTRY(duk_free),
    ENTRY(duk_realloc), ENTRY(duk_get_memory_functions),
    // 10 to 19
    ENTRY(duk_gc), ENTRY(duk_throw_raw), ENTRY(duk_fatal_raw), ENTRY(duk_error_raw),
    ENTRY(duk_error_va_raw), ENTRY(duk_is_strict_call), ENTRY(duk_normalize_index),
    ENTRY(duk_require_normalize_index), ENTRY(duk_is_valid_index), ENTRY(duk_require_valid_index),
    // 20 to 29
    ENTRY(duk_get_top), ENTRY(duk_set_top), ENTRY(duk_get_top_index), ENTRY(duk_require_top_index),
    ENTRY(duk_check_stack), ENTRY(duk_require_stack), ENTRY(duk_check_stack_top),
    ENTRY(duk_require_stack_top), ENTRY(duk_swap), ENTRY(duk_swap_top),
    // 30 to 39
    ENTRY(duk_dup), ENTRY(duk_dup_top), ENTRY(duk_insert), ENTRY(duk_replace), ENTRY(duk_copy),
    ENTRY(duk_remove), ENTRY(duk_xcopymove_raw), ENTRY(duk_push_undefined), ENTRY(duk_push_null),
    ENTRY(duk_push_boolean),
    // 40 to 49
    ENTRY(duk_push_true), ENTRY(duk_push_false), ENTRY(duk_push_number), ENTRY(duk_push_nan),
    ENTRY(duk_push_int), ENTRY(duk_push_uint), ENTRY(duk_push_string), ENTRY(duk_push_lstring),
    ENTRY(duk_push_pointer), ENTRY(duk_push_sprintf),
    // 50 to 59
    ENTRY(duk_push_vsprintf), ENTRY(duk_push_literal_raw), ENTRY(duk_push_this),
    ENTRY(duk_push_new_target), ENTRY(duk_push_current_function), ENTRY(duk_push_current_thread),
    ENTRY(duk_push_global_object), ENTRY(duk_push_heap_stash), ENTRY(duk_push_global_stash),
    ENTRY(duk_push_thread_stash),
    // 60 to 69
    ENTRY(duk_push_object), ENTRY(duk_push_bare_object), ENTRY(duk_push_array),
    ENTRY(duk_push_c_function), ENTRY(duk_push_c_lightfunc), ENTRY(duk_push_thread_raw),
    ENTRY(duk_push_proxy), ENTRY(duk_push_error_object_raw), ENTRY(duk_push_error_object_va_raw),
    ENTRY(duk_push_buffer_raw),
    // 70 to 79
    ENTRY(duk_push_buffer_object), ENTRY(duk_push_heapptr), ENTRY(duk_pop), ENTRY(duk_pop_n),
    ENTRY(duk_pop_2), ENTRY(duk_pop_3), ENTRY(duk_get_type), ENTRY(duk_check_type),
    ENTRY(duk_get_type_mask), ENTRY(duk_check_type_mask),
    // 80 to 89
    ENTRY(duk_is_undefined), ENTRY(duk_is_null), ENTRY(duk_is_boolean), ENTRY(duk_is_number),
    ENTRY(duk_is_nan), ENTRY(duk_is_string), ENTRY(duk_is_object), ENTRY(duk_is_buffer),
    ENTRY(duk_is_buffer_data), ENTRY(duk_is_pointer),
    // 90 to 99
    ENTRY(duk_is_lightfunc), ENTRY(duk_is_symbol), ENTRY(duk_is_array), ENTRY(duk_is_function),
    ENTRY(duk_is_c_function), ENTRY(duk_is_ecmascript_function), ENTRY(duk_is_bound_function),
    ENTRY(duk_is_thread), ENTRY(duk_is_dynamic_buffer), ENTRY(duk_is_fixed_buffer),
    // 100 to 109
    ENTRY(duk_is_external_buffer), ENTRY(duk_get_error_code), ENTRY(duk_get_boolean),
    ENTRY(duk_get_number), ENTRY(duk_get_int), ENTRY(duk_get_uint), ENTRY(duk_get_string),
    ENTRY(duk_get_lstring), ENTRY(duk_get_buffer), ENTRY(duk_get_buffer_data),
    // 110 to 119
    ENTRY(duk_get_pointer), ENTRY(duk_get_c_function), ENTRY(duk_get_context),
    ENTRY(duk_get_heapptr), ENTRY(duk_get_boolean_default), ENTRY(duk_get_number_default),
    ENTRY(duk_get_int_default), ENTRY(duk_get_uint_default), ENTRY(duk_get_string_default),
    ENTRY(duk_get_lstring_default),
    // 120 to 129
    ENTRY(duk_get_buffer_default), ENTRY(duk_get_buffer_data_default),
    ENTRY(duk_get_pointer_default), ENTRY(duk_get_c_function_default),
    ENTRY(duk_get_context_default), ENTRY(duk_get_heapptr_default), ENTRY(duk_opt_boolean),
    ENTRY(duk_opt_number), ENTRY(duk_opt_int), ENTRY(duk_opt_uint),
    // 130 to 139
    ENTRY(duk_opt_string), ENTRY(duk_opt_lstring), ENTRY(duk_opt_buffer),
    ENTRY(duk_opt_buffer_data), ENTRY(duk_opt_pointer), ENTRY(duk_opt_c_function),
    ENTRY(duk_opt_context), ENTRY(duk_opt_heapptr), ENTRY(duk_require_undefined),
    ENTRY(duk_require_null),
    // 140 to 149
    ENTRY(duk_require_boolean), ENTRY(duk_require_number), ENTRY(duk_require_int),
    ENTRY(duk_require_uint), ENTRY(duk_require_string), ENTRY(duk_require_lstring),
    ENTRY(duk_require_object), ENTRY(duk_require_buffer), ENTRY(duk_require_buffer_data),
    ENTRY(duk_require_pointer),
    // 150 to 159
    ENTRY(duk_require_c_function), ENTRY(duk_require_context), ENTRY(duk_require_function),
    ENTRY(duk_require_heapptr), ENTRY(duk_to_undefined), ENTRY(duk_to_null), ENTRY(duk_to_boolean),
    ENTRY(duk_to_number), ENTRY(duk_to_int), ENTRY(duk_to_uint),
    // 160 to 169
    ENTRY(duk_to_int32), ENTRY(duk_to_uint32), ENTRY(duk_to_uint16), ENTRY(duk_to_string),
    ENTRY(duk_to_lstring), ENTRY(duk_to_buffer_raw), ENTRY(duk_to_pointer), ENTRY(duk_to_object),
    ENTRY(duk_to_primitive), ENTRY(duk_safe_to_lstring),
    // 170 to 179
    ENTRY(duk_get_length), ENTRY(duk_set_length), ENTRY(duk_base64_encode),
    ENTRY(duk_base64_decode), ENTRY(duk_hex_encode), ENTRY(duk_hex_decode), ENTRY(duk_json_encode),
    ENTRY(duk_json_decode), ENTRY(duk_buffer_to_string), ENTRY(duk_resize_buffer),
    // 180 to 189
    ENTRY(duk_steal_buffer), ENTRY(duk_config_buffer), ENTRY(duk_get_prop),
    ENTRY(duk_get_prop_string), ENTRY(duk_get_prop_lstring), ENTRY(duk_get_prop_literal_raw),
    ENTRY(duk_get_prop_index), ENTRY(duk_get_prop_heapptr), ENTRY(duk_put_prop),
    ENTRY(duk_put_prop_string),
    // 190 to 199
    ENTRY(duk_put_prop_lstring), ENTRY(duk_put_prop_literal_raw), ENTRY(duk_put_prop_index),
    ENTRY(duk_put_prop_heapptr), ENTRY(duk_del_prop), ENTRY(duk_del_prop_string),
    ENTRY(duk_del_prop_lstring), ENTRY(duk_del_prop_literal_raw), ENTRY(duk_del_prop_index),
    ENTRY(duk_del_prop_heapptr),
    // 200 to 209
    ENTRY(duk_has_prop), ENTRY(duk_has_prop_string), ENTRY(duk_has_prop_lstring),
    ENTRY(duk_has_prop_literal_raw), ENTRY(duk_has_prop_index), ENTRY(duk_has_prop_heapptr),
    ENTRY(duk_get_prop_desc), ENTRY(duk_def_prop), ENTRY(duk_get_global_string),
    ENTRY(duk_get_global_lstring),
    // 210 to 219
    ENTRY(duk_get_global_literal_raw), ENTRY(duk_get_global_heapptr), ENTRY(duk_put_global_string),
    ENTRY(duk_put_global_lstring), ENTRY(duk_put_global_literal_raw), ENTRY(duk_put_global_heapptr),
    ENTRY(duk_inspect_value), ENTRY(duk_inspect_callstack_entry), ENTRY(duk_get_prototype),
    ENTRY(duk_set_prototype),
    // 220 to 229
    ENTRY(duk_get_finalizer), ENTRY(duk_set_finalizer), ENTRY(duk_set_global_object),
    ENTRY(duk_get_magic), ENTRY(duk_set_magic), ENTRY(duk_get_current_magic),
    ENTRY(duk_put_function_list), ENTRY(duk_put_number_list), ENTRY(duk_compact), ENTRY(duk_enum),
    // 230 to 239
    ENTRY(duk_next), ENTRY(duk_seal), ENTRY(duk_freeze), ENTRY(duk_concat), ENTRY(duk_join),
    ENTRY(duk_decode_string), ENTRY(duk_map_string), ENTRY(duk_substring), ENTRY(duk_trim),
    ENTRY(duk_char_code_at),
    // 240 to 249
    ENTRY(duk_equals), ENTRY(duk_strict_equals), ENTRY(duk_samevalue), ENTRY(duk_instanceof),
    ENTRY(duk_random), ENTRY(duk_call), ENTRY(duk_call_method), ENTRY(duk_call_prop),
    ENTRY(duk_pcall), ENTRY(duk_pcall_method),
    // 250 to 259
    ENTRY(duk_pcall_prop), ENTRY(duk_new), ENTRY(duk_pnew), ENTRY(duk_safe_call),
    ENTRY(duk_eval_raw), ENTRY(duk_compile_raw), ENTRY(duk_dump_function), ENTRY(duk_load_function),
    ENTRY(duk_push_context_dump), ENTRY(duk_debugger_attach),
    // 260 to 265
    ENTRY(duk_debugger_cooperate), ENTRY(duk_debugger_notify), ENTRY(duk_debugger_pause),
    ENTRY(duk_get_now), ENTRY(duk_time_to_components), ENTRY(duk_components_to_time),
};
