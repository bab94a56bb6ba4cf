/* Demo Function Image: two small blocks */
#define N_DB 0x0002
#define DB1_PTR 0x1000
#define DB1_LEN 0x0004
#define DB1_CHK_HI 0x0000
#define DB1_CHK_LO 0x000A
#define DB2_PTR 0x2000
#define DB2_LEN 0x0003
#define DB2_CHK_HI 0x0000
#define DB2_CHK_LO 0x0006
#define ACTIVATE_PTR 0x3000
#define ACTIVATE_LEN 0x0001

U16 db1 [DB1_LEN] = {
  0x0001, 0x0002,
  0x0003, 0x0004 };

// Words are read from the next line on, so 0xdead is skipped, and a length of 3 stops before
// 0xbeef.
U16 db2 [DB2_LEN] = { 0xdead,
  0x0001, 0x0002, 0x0003 // 0xbeef
};
