#pragma once

// Parlox's HID access in hidapi's naming, exported with undecorated names, with the library's
// own additions: open by interface number, writes limited to 64 ms, a read that another thread
// can wake (hid_closeEvent), input/output reports through the control pipe, and device arrival
// and removal notification. Device paths have the Windows device-interface form
// (\\?\hid#vid_3a9e&pid_000e&mi_00#...#{4d1e55b2-f16f-11cf-88cb-001111000030}).

#include "parlox_global.h"

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

struct hid_device_;
typedef struct hid_device_ hid_device;

struct hid_device_info
{
    char *path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t *serial_number;
    unsigned short release_number;
    wchar_t *manufacturer_string;
    wchar_t *product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    struct hid_device_info *next;
};

// removed: 1 removal, 0 arrival; path valid only during the call
typedef void (*hid_notification_callback)(unsigned short vendor_id, unsigned short product_id,
                                          const char *path, int removed, void *context);

PARLOX_EXPORT int hid_init(void);
PARLOX_EXPORT int hid_exit(void);
PARLOX_EXPORT struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id);
PARLOX_EXPORT void hid_free_enumeration(struct hid_device_info *devs);
PARLOX_EXPORT hid_device *hid_open(unsigned short vendor_id, unsigned short product_id,
                                   const wchar_t *serial_number, int interface_number);
PARLOX_EXPORT hid_device *hid_open_path(const char *path);
PARLOX_EXPORT int hid_write(hid_device *dev, const unsigned char *data, size_t length);
PARLOX_EXPORT int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds);
PARLOX_EXPORT int hid_read(hid_device *dev, unsigned char *data, size_t length);
PARLOX_EXPORT int hid_set_nonblocking(hid_device *dev, int nonblock);
PARLOX_EXPORT int hid_send_feature_report(hid_device *dev, const unsigned char *data, size_t length);
PARLOX_EXPORT int hid_get_feature_report(hid_device *dev, unsigned char *data, size_t length);
PARLOX_EXPORT int hid_get_input_report(hid_device *dev, unsigned char *data, size_t length);
PARLOX_EXPORT int hid_set_output_report(hid_device *dev, const unsigned char *data, size_t length);
PARLOX_EXPORT void hid_closeEvent(hid_device *dev);
PARLOX_EXPORT void hid_close(hid_device *dev);
PARLOX_EXPORT int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen);
PARLOX_EXPORT int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen);
PARLOX_EXPORT int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen);
PARLOX_EXPORT int hid_get_indexed_string(hid_device *dev, int string_index, wchar_t *string, size_t maxlen);
PARLOX_EXPORT const wchar_t *hid_error(hid_device *dev);
PARLOX_EXPORT void hid_register_device_notification(hid_notification_callback callback, void *context);
PARLOX_EXPORT int parse_vid_pid(const char *path, unsigned short *vendor_id, unsigned short *product_id);

#ifdef __cplusplus
}
#endif
