// The parts of the message base stores that the benchmark tools share:
// the message header and its attribute bits, the *.MSG stored header and
// high-water name, the Squish records and name hash, the JAM records, CRC
// and the mapping of a message onto JAM subfields. The tools encode and
// decode records with these and use none of the stores' file code. Every
// store header the tools need is included here and nowhere else in bench/,
// so a store that moves or renames a header changes this file alone.
#pragma once

#include "jam/jam_fields.h"             // subfields of a message, a stored message's view
#include "jam/jam_records.h"            // fixed header, message header, index and lastread records, CRC
#include "msg/msg_store_data.h"         // HIGH_WATER_NAME
#include "msg/msg_stored_header.h"      // the 190-byte *.MSG header
#include "msgbase/msgbase.h"            // MessageHeader, ATTR_*
#include "squish/name_hash.h"           // squish_hash, INDEX_RECEIVED_BIT
#include "squish/squish_records.h"      // base header, frame header, index entry
