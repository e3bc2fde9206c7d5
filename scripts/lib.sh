# Shared by the scripts that run a gateway on a site of their own; sourced from the clone's root.

# A free TCP port on 127.0.0.1.
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# make_site DIR PORT [ELEMENT...]: a demo site in DIR. dispatch.sqlite holds the SQLite schema and
# the demo data of db/schema/; KorvanTim.xml uses it, switches the listener on at PORT, sends
# notifications to 127.0.0.1 only, and adds the given elements (whole lines such as
# "<MapPointOK_Checked>TRUE</MapPointOK_Checked>"). Only what differs from the defaults: the
# gateway completes the file when it ends. What DIR already has is kept.
make_site() {
  local dir=$1 port=$2 element
  shift 2
  local extra=()
  for element in "$@"; do extra+=("    $element"); done
  mkdir -p "$dir"
  if [ ! -f "$dir/dispatch.sqlite" ]; then
    # The schema files separate statements with GO lines, as SQL Server's tools do.
    cat db/schema/sqlite.sql db/schema/demo.sql | sed 's/^GO$/;/' | sqlite3 "$dir/dispatch.sqlite"
  fi
  if [ ! -f "$dir/KorvanTim.xml" ]; then
    printf '%s\r\n' '<?xml version="1.0" encoding="iso-8859-1"?>' '<Configuration>' '  <Hoofdscherm>' \
      '    <FormVersion>0</FormVersion>' '    <xLoginDatabase_Text>dispatch.sqlite</xLoginDatabase_Text>' \
      '    <xDatabaseType_Text>SQLITE</xDatabaseType_Text>' '    <RamActive_Checked>TRUE</RamActive_Checked>' \
      "    <RamPoort_Text>$port</RamPoort_Text>" '    <NotifyAddress_Text>127.0.0.1</NotifyAddress_Text>' \
      "${extra[@]}" '  </Hoofdscherm>' '</Configuration>' > "$dir/KorvanTim.xml"
    chmod 600 "$dir/KorvanTim.xml"
  fi
}
