main:
end
