var n long
task blink
  output 1, 1
  waitms 100
  output 1, 0
end
task spin
  motor 1, 50
end
main:
start blink
start spin
stop blink
kill spin
end
