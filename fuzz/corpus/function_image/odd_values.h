/* Header values spelled oddly: without prefix, uppercase prefix, oversized, signed, or sharing a
   line. */
#define N_DB 2
#define DB1_PTR 0X1000
#define DB1_LEN 0x12345
#define DB1_CHK_HI	0x-1
#define DB1_LEN 0x0002 #define DB2_LEN 0x0001
U16 db1 [DB1_LEN]
0x1 0x2 0x3
U16 db2 [DB2_LEN]
0x7fffffff
