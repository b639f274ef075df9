var i long
var d double
main:
if i < 3
  print i
else
  print 0
end
if i <> 2
  print 1
end
if i >= 1 : print 2 : end
for i = 1 to 10
  waitms 10
next
for d = 10 to 1 step -0.5
  print d
next
goto main
end
