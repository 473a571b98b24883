/* Burnkit's exported interface: the functions a host program binds by name.
 *
 * Every export uses the C calling convention and an undecorated name. Unless
 * noted, an export returns 0 for success and 1 for failure. "status" is a
 * caller-supplied text of at least OBRN_STATUS_TEXT_SIZE bytes, cleared first
 * and filled with at most 499 characters. Channels are 1 to 32.
 */
#ifndef BURNKIT_BURNKIT_API_H
#define BURNKIT_BURNKIT_API_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* 32-bit Windows has several calling conventions, and a host built with another default would
   clean up the stack wrongly. 64-bit Windows has a single standard one for C functions, so the
   macro is empty there. */
#define OBRN_API_CALL __cdecl
#else
#define OBRN_API_CALL
#endif

#if defined(_WIN32) && defined(BURNKIT_BUILDING_LIBRARY)
/* Set only while the library itself is being built. A host that includes this header gets plain
   declarations, which also suit it when it looks the functions up by name at run time. */
#define OBRN_API_EXPORT __declspec(dllexport)
#elif defined(BURNKIT_BUILDING_LIBRARY)
/* Keeps the exports in the dynamic symbol table even when the library is compiled with hidden
   visibility as its default. */
#define OBRN_API_EXPORT __attribute__((visibility("default")))
#else
#define OBRN_API_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 499 characters plus the terminating zero. The exports receive no size for status, so a shorter
   buffer would be overrun without notice. */
#define OBRN_STATUS_TEXT_SIZE 500

/* The host's report function: channel, report kind (0 job done, 1 error,
 * 2 progress, 3 information, 4 detail, 6 AT data, 7 debug) and a text that is
 * valid only during the call. */
typedef void(OBRN_API_CALL* OBRN_host_callback)(uint8_t channel, uint32_t kind, const char* text);

/* Version and software data. */
OBRN_API_EXPORT const char* OBRN_API_CALL OBRN_DL_get_dll_version(void);
/* output comes without a size, so the caller must know beforehand how many bytes to provide. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_get_sw_version_data(uint8_t channel, const char* flash_file,
                                                               uint8_t* output, uint32_t number1,
                                                               uint32_t number2, char* status);
/* There is neither a channel nor a status text here: text_size bounds the answer, and a failure
   shows only in the return value. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_get_sys_version(const char* flash_file, uint32_t option, char* text,
                                                           uint32_t text_size);

/* Parameters and host hooks. value is a number, a text pointer or a function
 * pointer, by code. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_set_dll_parameter(uint8_t code, intptr_t value, char* status);
/* The return value tells success and the answer goes through value. That is 32 bits wide, so on a
   64-bit host a pointer handed to OBRN_DL_set_dll_parameter could not come back whole. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_dll_get_parameter(uint32_t code, uint32_t* value,
                                                             const char* file_name);
/* No channel is named at registration; the callback gets the channel as its first argument with
   each report. It must be declared with OBRN_API_CALL, or the stack goes wrong on 32-bit Windows. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_init_callback(OBRN_host_callback callback);
/* functions is untyped, so the compiler cannot check what is passed, and with no return value the
   host gets no sign of a refusal. */
OBRN_API_EXPORT void OBRN_API_CALL OBRN_DL_set_external_file_handling(void* functions);
/* The explicit length lets data hold zero bytes; it need not be a terminated text. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_trace_insert(uint8_t channel, const uint8_t* data, uint32_t length,
                                                        uint32_t kind);
/* Without a channel argument, the level applies per module and not per channel. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_set_module_verbose(uint32_t module, uint32_t level);

/* Ports. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_open_comm_port(uint8_t channel, const char* port_name,
                                                          const char* control_port_name, uint32_t baud_rate,
                                                          char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_close_comm_port(uint8_t channel, char* status);
/* control_signals: 8 bytes (DTR mode, RTS mode, cleared, input line, cleared). */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_set_get_control_signal(uint8_t channel, uint8_t* control_signals,
                                                                  char* status);
/* Unlike OBRN_DL_close_comm_port, this takes the port name along with the channel. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_setup_prolific_gpio_reset(uint8_t channel, const char* port_name,
                                                                     uint32_t gpio_mask, char* status);
/* Returns the handle itself, so the 0 and 1 of the other exports do not apply. intptr_t is wide
   enough for a Windows HANDLE as well as a POSIX descriptor. */
OBRN_API_EXPORT intptr_t OBRN_API_CALL OBRN_get_comm_handle(uint8_t channel);
/* There is no output argument, so the channel number is the return value, and a 1 must not be read
   as failure. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_get_next_free_channel(void);

/* Boot and reset. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_pre_boot_target(uint8_t channel, uint32_t number, char* status);
/* chip_response has no size argument; the caller has to provide enough room before the call. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_boot_target(uint8_t channel, const char* flash_file,
                                                       uint8_t* chip_response, char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_boot_bin_target(uint8_t channel, const char* boot_data,
                                                           uint8_t* chip_response, char* status);
/* As with chip_response above, buffer is written without a size to bound it. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_get_chip_response(uint8_t channel, uint8_t* buffer, char* status);
/* psi_file and ebl_file: at most 260 characters each. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_force_boot_components(uint8_t channel, const char* psi_file,
                                                                 const char* ebl_file);
/* Further arguments are ignored. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_secure_channel_setup(uint8_t channel, ...);
/* mode and three reset parameters. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_force_target_reset(uint8_t channel, uint32_t mode, uint32_t parameter1,
                                                              uint32_t parameter2, uint32_t parameter3,
                                                              char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_end_of_process(uint8_t channel, char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_abort_process(uint8_t channel, char* status);

/* Downloads, uploads and erases. download_spec is "|<index>|<path>". */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_fls_file(uint8_t channel, const char* download_spec,
                                                             char* status);
/* For example, "|3|C:\fw\image.fls" holds the index 3 and the path C:\fw\image.fls. The bars
   delimit the fields, so the drive colon does no harm. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_cust_file(uint8_t channel, const char* download_spec,
                                                              char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_dffs_file(uint8_t channel, const char* download_spec,
                                                              uint8_t load_selection, char* status);
/* Takes a plain file name, without the index and bars of a download_spec. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_eep_file(uint8_t channel, const char* file_name,
                                                             uint32_t number, char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_upload_eep_file(uint8_t channel, const char* file_name,
                                                           const char* text, char* status);
/* Three texts of the same type are told apart by position alone, so the compiler does not notice
   when two are swapped. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_update_static_eeprom(uint8_t channel, const char* text1,
                                                                const char* text2, const char* text3,
                                                                char* status);
/* output_file is the one to be written and reference_flash_file the one to be consulted. Both are
   plain strings, so mixing them up compiles silently and puts the reference file at risk. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_upload_bin_image(uint8_t channel, uint32_t start_address,
                                                            uint32_t length, const char* output_file,
                                                            const char* reference_flash_file, char* status);
/* file_offset stands between length and the paths, so the argument list does not match that of
   OBRN_DL_upload_bin_image. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_download_bin_image(uint8_t channel, uint32_t start_address,
                                                              uint32_t length, uint32_t file_offset,
                                                              const char* image_file,
                                                              const char* reference_flash_file, char* status);
/* start_address and length are neighbours of the same type; swapping them compiles and would name
   a different range to erase. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_erase_image(uint8_t channel, uint32_t start_address, uint32_t length,
                                                       const char* reference_flash_file, char* status);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_verify_flash_image(uint8_t channel, uint32_t value1, uint32_t value2,
                                                              uint32_t value3, char* status);
/* The count has its own output, so a count of 0 or 1 cannot be confused with the result code.
   There is no status text to explain a failure. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_dll_get_nof_progressbars(uint8_t channel, const char* download_spec,
                                                                    uint32_t* count);
/* No status text. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_out_of_session_comm(uint8_t channel, uint32_t action, uint32_t type,
                                                               uint32_t length, uint32_t spare, uint8_t* data);

/* AT mode. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_start_AT_mode(uint8_t channel, char* status);
/* Counterpart of OBRN_DL_start_AT_mode for the same channel. AT data reaches the host through its
   callback as report kind 6. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_stop_AT_mode(uint8_t channel, char* status);
/* length is 16 bits, so one call carries at most 65535 bytes. A larger count is cut silently by
   the conversion, 70000 becoming 4464, so longer data must be split by the caller. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_AT_send(uint8_t channel, const uint8_t* data, uint16_t length,
                                                   char* status);

/* Table of contents of a flash file. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_nof_items(const char* flash_file, uint32_t* count);
/* These queries take a file name and no channel, so the host can ask them before it has opened a
   port. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_memory_class(const char* flash_file, uint32_t index,
                                                                uint32_t* memory_class);
/* name: 300 bytes. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_filename(const char* flash_file, uint32_t index, char* name);
/* The checksum goes through a pointer because the return value is taken by the result code; any
   32-bit checksum, 0 and 1 included, is a possible answer. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_checksum(const char* flash_file, uint32_t index,
                                                            uint32_t* checksum);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_filesize(const char* flash_file, uint32_t index,
                                                            uint32_t* size);
/* The spelling of this name is part of the interface: hosts bind the export by name, so correcting
   it would break them. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_flash_technogy(const char* flash_file, uint32_t* technology);
/* Without an index, the answer is for the flash file as a whole, not for one of its items. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_hw_platform(const char* flash_file, uint32_t* platform);
/* Needs both numbers: index picks the item and option the value wanted from it. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_TOC_get_sw_option(const char* flash_file, uint32_t index,
                                                             uint32_t option, uint32_t* value);

/* NVM options. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_NVM_get_nof_user_options(const char* flash_file, uint32_t* count);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_NVM_get_user_option(const char* flash_file, uint32_t index,
                                                               uint32_t* tag);
/* The option is addressed by file name and index, with no channel, so the selection is not tied to
   one channel. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_NVM_set_user_option(const char* flash_file, uint32_t index,
                                                               uint8_t select);
/* nvm_folder: at most 512 characters; null clears it. */
OBRN_API_EXPORT int OBRN_API_CALL OBRN_DL_NVM_set_flashless_option(const char* nvm_folder, uint32_t options);

/* Discontinued device map and the self test. */
OBRN_API_EXPORT int* OBRN_API_CALL OBRN_device_map(void);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_device_map_load(void);
OBRN_API_EXPORT int OBRN_API_CALL OBRN_device_map_save(void);
/* The one export without the OBRN_ prefix. Its name is undecorated too, so it must be looked up
   exactly as spelt and can clash with a host's own function when linked directly. */
OBRN_API_EXPORT int OBRN_API_CALL Test_Setup(void);

#ifdef __cplusplus
}
#endif

#endif
