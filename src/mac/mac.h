// Macintosh containers: AppleSingle, AppleDouble, MacBinary and bare resource forks. Finding
// where the forks lie, finding the PICT preview in a resource fork, copying either out,
// writing a one-picture resource fork and the containers around it, and describing them.
// Every multi-byte field is big-endian.
#pragma once

#include <cstdint>

#include "app/gfile.h"

struct Doc;
struct Tallix;

enum CMAC_TYPE : int32_t {
    CMAC_TYPE_NONE = 0,
    CMAC_TYPE_SINGLE = 1, // AppleSingle
    CMAC_TYPE_DOUBLE = 2, // AppleDouble
    CMAC_TYPE_MACBIN = 3, // MacBinary
    CMAC_TYPE_RSRC = 4,   // bare resource fork
};

struct CMACFILE {
    CMAC_TYPE type = CMAC_TYPE_NONE;
    char file_type[4] = {};
    char file_creator[4] = {};
    uint32_t finder_begin = 0;
    uint32_t finder_length = 0;
    uint32_t data_begin = 0;
    uint32_t data_length = 0;
    uint32_t resource_begin = 0;
    uint32_t resource_length = 0;
    uint32_t pict_begin = 0;
    uint32_t pict_length = 0;
};

struct CMAC_RESOURCE_HEADER {
    uint32_t data_begin;
    uint32_t map_begin;
    uint32_t data_length;
    uint32_t map_length;
};

struct CMAC_RESOURCE_MAP {
    uint32_t reshdl;
    uint16_t filerefno;
    uint16_t attributes;
    uint16_t offset_type_list;
    uint16_t offset_name_list;
};

struct CMAC_RESOURCE_TYPE_LIST {
    char type[4];
    uint16_t count; // resources of this type, minus 1
    uint16_t offset_ref_list;
};

struct CMAC_RESOURCE_REF_LIST {
    uint16_t id;
    uint16_t offset_name; // 0xFFFF: no name
    uint8_t attributes;
    uint32_t offset_data; // 24 bits
    uint32_t handle;
};

// Describes the container open in f (read from its start), or nullptr when it is none.
// Release the record with delete.
CMACFILE* get_mactype(GFile* f);
// Finds the PICT resource 256: 0 when the fork was read (mac->pict_* tell whether a picture
// was found), 1 when there is no resource fork, -1 when the fork is damaged or cut short.
int get_pict(GFile* f, CMACFILE* mac, int debug);

// Copies length bytes of f from begin into outname ("" is standard output), after header
// zero bytes when 0 < header < 4096.
int extract_mac_data(GFile* f, const char* outname, uint32_t begin, uint32_t length, int header);
int extract_mac_pict(GFile* f, CMACFILE* mac, const char* outname);
int extract_mac_epsf(GFile* f, CMACFILE* mac, const char* outname);
// The extract commands for a document found inside a Macintosh container.
int extract_macbin(Doc* doc, const char* outname, int preview);
// The extract commands for the containers that hold no PostScript of their own, which the
// DSC parser therefore cannot open: an AppleDouble header file (whose PostScript is the data
// file "name" beside "._name") and a bare resource fork. Returns 1 when filename is neither.
int extract_mac_resource_file(Tallix* app, const char* filename, const char* outname,
                              int preview);

// Writes a resource fork holding the picture of the PICT file pictname as PICT 256; returns
// its length, or -1. With f == nullptr only the length is computed.
int write_resource_pict(GFile* f, const char* pictname);
int write_appledouble(GFile* f, const char* pictname);
int write_applesingle(GFile* f, const char* epsname, const char* pictname);
int write_macbin(GFile* f, const char* name, const char* epsname, const char* pictname);

// Prints a description of a container: 0 when it is one, 1 when not, -1 when unreadable.
int dump_macfile(const char* filename, int verbose);
