// comment line
var x long // trailing comment
main:
10 x = 1
top: x = x + 1
if x < 10
goto top
end
end
