/*
 * This marker ends its line, leaving no character after it to skip.
 */
#define N_DB
U16 db1 [DB1_LEN]
U16 db2 [DB2_LEN]
