// Ids of the controls and the poll timer, shared by the page builders and the event table.
#pragma once

// Configuration page
constexpr int ID_BAUD = 6000;
constexpr int ID_CLEAR_CONFIG_LOG = 6001;
constexpr int ID_DATA_LENGTH = 6002;
constexpr int ID_DEVICE = 6003;
constexpr int ID_LOAD_FI = 6004;
constexpr int ID_FI_PICKER = 6006;
constexpr int ID_FRAME_TYPE = 6008;
constexpr int ID_FREQUENCY = 6009;
constexpr int ID_HEADER_LENGTH = 6010;
constexpr int ID_MODE = 6011;
constexpr int ID_FRAMES = 6012;
constexpr int ID_SAVE_CONFIG_LOG = 6014;
constexpr int ID_SCRAMBLE = 6015;
constexpr int ID_START = 6016;
constexpr int ID_STOP = 6017;

// Both load gauges (Configuration and Optional Setup) share this id; no event is bound to it.
constexpr int ID_GAUGE = 6013;

// Optional Setup page
constexpr int ID_LOAD_DATA = 6005;
constexpr int ID_DATA_PICKER = 6007;
constexpr int ID_FILTER = 6019;
constexpr int ID_VCTCXO = 6020;
constexpr int ID_DEVIATION = 6021;
constexpr int ID_USE_DATA_FILE = 6022;

// Reflash Device page
constexpr int ID_DEVICE_ID = 6023;
constexpr int ID_FIRMWARE_INFO = 6024;
constexpr int ID_FIRMWARE_CRC = 6025;
constexpr int ID_LOAD_FIRMWARE = 6026;
constexpr int ID_FIRMWARE_PICKER = 6027;
constexpr int ID_FLASH_GAUGE = 6028;
constexpr int ID_REFLASH = 6029;
constexpr int ID_CLEAR_REFLASH_LOG = 6030;
constexpr int ID_SAVE_REFLASH_LOG = 6031;

// Receive poll
constexpr int ID_POLL_TIMER = 6018;

// Configuration page: the receive run's statistics strip, its rate plot, the time-stamps box
constexpr int ID_LINK_FRAMES = 6032;
constexpr int ID_LINK_DELIVERY = 6033;
constexpr int ID_LINK_BYTES = 6034;
constexpr int ID_LINK_RATE = 6035;
constexpr int ID_LINK_FRAME_RATE = 6036;
constexpr int ID_LINK_LONGEST_GAP = 6037;
constexpr int ID_LINK_LAST_FRAME = 6038;
constexpr int ID_LINK_RUN_TIME = 6039;
constexpr int ID_LINK_RTCM = 6040;
constexpr int ID_LINK_CRC_FAILURES = 6041;
constexpr int ID_LINK_PLOT = 6042;
constexpr int ID_TIME_STAMPS = 6043;
