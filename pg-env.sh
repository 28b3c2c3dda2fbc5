KUBRIX_PG_DIR=/tmp/kubrix-pg.9MhT6G
KUBRIX_PG_PORT=30948
KUBRIX_PG_BIN=/usr/lib/postgresql/15/bin
KUBRIX_PG_CONNSTR=Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\;Server=127.0.0.1\;Port=30948\;Database=kubrix_test\;Uid=kubrix\;Pwd=\;BoolsAsChar=0\;ConnSettings=\{SET\ client_encoding\ TO\ \'UTF8\'\}
KUBRIX_PG_LOG=/tmp/kubrix-pg.9MhT6G/server.log
export KUBRIX_PG_DIR KUBRIX_PG_PORT KUBRIX_PG_BIN KUBRIX_PG_CONNSTR KUBRIX_PG_LOG
